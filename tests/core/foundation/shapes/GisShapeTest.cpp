#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Core::Shapes;

namespace {

// A shape that sets no type and overrides only what is pure, like the
// index-record shapes other libraries derive.
class RecordShape : public GisShape {
public:
    explicit RecordShape(GisExtent extent = GisExtent())
        : m_extent(extent)
    {
    }
    GisExtent extent() const override { return m_extent; }
    bool isEmpty() const override { return m_extent.isEmpty(); }
    bool contains(const GisShapePoint& point, double) const override { return m_extent.contains(point); }
    QString toWkt() const override { return QString(); }
    void fromWkt(const QString&) override {}
    using GisShape::copyAttributesTo;
    using GisShape::setShapeType;

private:
    GisExtent m_extent;
};

template <typename Function>
std::string runtimeMessage(Function&& function)
{
    try {
        function();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

// Other libraries construct and derive from these classes in their own code.
static_assert(sizeof(GisShapeType) == 4);
static_assert(sizeof(GisShape) == 24);
static_assert(sizeof(GisShapePoint) == 40);
static_assert(sizeof(GisShapePolyline) == 48);
static_assert(sizeof(GisShapePolygon) == 48);

TEST(GisShapeTest, DefaultsOfTheBase)
{
    RecordShape shape;
    EXPECT_EQ(shape.id(), 0);
    EXPECT_EQ(shape.shapeType(), GisShapeType::None);
    EXPECT_TRUE(shape.attributes().isEmpty());
    EXPECT_EQ(shape.simplify(1.0), nullptr);
    EXPECT_EQ(shape.clone(), nullptr); // the base clone is simplify(0)
}

TEST(GisShapeTest, BaseIntersectsUsesExtent)
{
    const RecordShape shape(GisExtent(0, 0, 1, 1));
    EXPECT_TRUE(shape.intersects(GisExtent(1, 1, 2, 2)));
    EXPECT_FALSE(shape.intersects(GisExtent(2, 2, 3, 3)));
    EXPECT_FALSE(RecordShape().intersects(GisExtent(0, 0, 1, 1)));
}

TEST(GisShapeTest, BaseConversionsThrow)
{
    RecordShape shape;
    EXPECT_EQ(runtimeMessage([&] { shape.toWkb(); }), "WKB serialization is not implemented for this shape type.");
    EXPECT_EQ(runtimeMessage([&] { shape.fromWkb(QByteArray("x")); }),
              "WKB deserialization is not implemented for this shape type.");
    EXPECT_EQ(runtimeMessage([&] { shape.toGeoJson(); }),
              "GeoJSON serialization is not implemented for this shape type.");
    EXPECT_EQ(runtimeMessage([&] { shape.fromGeoJson(QStringLiteral("{}")); }),
              "GeoJSON deserialization is not implemented for this shape type.");
}

TEST(GisShapeTest, CopyAttributesToMergesAndKeepsTargetType)
{
    RecordShape source;
    source.setId(7);
    source.attributes().insert(QStringLiteral("a"), 1);
    source.attributes().insert(QStringLiteral("b"), QStringLiteral("source"));

    GisShapePoint target(1, 2);
    target.setId(3);
    target.attributes().insert(QStringLiteral("b"), QStringLiteral("target"));
    target.attributes().insert(QStringLiteral("c"), 3.5);
    source.copyAttributesTo(target);

    EXPECT_EQ(target.id(), 7);
    EXPECT_EQ(target.shapeType(), GisShapeType::Point);
    EXPECT_EQ(target.attributes().size(), 3);
    EXPECT_EQ(target.attributes().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(target.attributes().value(QStringLiteral("b")).toString(), QStringLiteral("source"));
    EXPECT_EQ(target.attributes().value(QStringLiteral("c")).toDouble(), 3.5);
    EXPECT_EQ(source.attributes().size(), 2);

    source.copyAttributesTo(source); // onto itself: nothing changes
    EXPECT_EQ(source.attributes().size(), 2);
}

TEST(GisShapeTest, CopiesShareAttributesUntilWritten)
{
    GisShapePoint original(1, 2);
    original.setId(4);
    original.attributes().insert(QStringLiteral("name"), QStringLiteral("a"));
    GisShapePoint copy = original;
    EXPECT_EQ(copy.id(), 4);
    copy.attributes().insert(QStringLiteral("name"), QStringLiteral("b"));
    copy.attributes().insert(QStringLiteral("extra"), 1);
    EXPECT_EQ(original.attributes().size(), 1);
    EXPECT_EQ(original.attributes().value(QStringLiteral("name")).toString(), QStringLiteral("a"));

    RecordShape assigned;
    assigned.setShapeType(GisShapeType::Polyline);
    static_cast<GisShape&>(assigned) = original;
    EXPECT_EQ(assigned.shapeType(), GisShapeType::Point);
    EXPECT_EQ(assigned.id(), 4);
}

TEST(GisShapeTest, DestroysThroughBasePointer)
{
    std::unique_ptr<GisShape> shape = std::make_unique<GisShapePolygon>();
    static_cast<GisShapePolygon&>(*shape).parts().append({GisShapePoint(0, 0)});
    shape->attributes().insert(QStringLiteral("k"), 1);
    shape.reset();
    SUCCEED();
}
