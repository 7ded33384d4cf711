#include "core/layers/layers/GisLayerVector.h"

#include "LayerTestShapes.h"

#include <QSet>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace LayerTestShapes;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapeType;
using Vantrel::Core::Spatial::ISpatialIndex;
using Vantrel::Core::Spatial::SpatialIndexType;

namespace {

// Opens the protected operations that deriving layers use.
class TestVectorLayer : public GisLayerVector {
public:
    using GisLayerVector::clearAttributeValueCache;
    using GisLayerVector::clearMetadataExtent;
    using GisLayerVector::clearShapes;
    using GisLayerVector::expandMetadataExtent;
    using GisLayerVector::removeShape;
    using GisLayerVector::removeShapeById;
    using GisLayerVector::replaceShapes;
    using GisLayerVector::resetVectorLayerState;
    using GisLayerVector::setCachedAttributeValues;
    using GisLayerVector::setMetadataExtent;
    using GisLayerVector::setSpatialIndex;
    using GisLayerVector::tryGetCachedAttributeValue;
};

// An index whose builds fail a given number of times, then delegate to a linear scan.
class FailingIndex : public ISpatialIndex {
public:
    explicit FailingIndex(int failures)
        : m_failures(failures)
    {
    }
    bool isBuilt() const override { return m_built; }
    void clear() override { m_shapes.clear(); m_built = false; }
    void insert(GisShape* shape) override { m_shapes.append(shape); }
    void build(const QList<GisShape*>& shapes) override
    {
        m_built = false;
        if (m_failures-- > 0)
            throw std::runtime_error("Build refused.");
        m_shapes = shapes;
        m_built = true;
    }
    int search(const GisExtent& extent, QList<GisShape*>& out) const override
    {
        int n = 0;
        for (GisShape* s : m_shapes) {
            if (s->intersects(extent)) {
                out.append(s);
                ++n;
            }
        }
        return n;
    }

private:
    int m_failures;
    bool m_built = false;
    QList<GisShape*> m_shapes;
};

QList<int> idsOf(const QList<GisShape*>& shapes)
{
    QList<int> ids;
    for (const GisShape* s : shapes)
        ids.append(s->id());
    return ids;
}

QSet<int> idSet(const QList<GisShape*>& shapes)
{
    const QList<int> ids = idsOf(shapes);
    return QSet<int>(ids.begin(), ids.end());
}

const SpatialIndexType AllIndexTypes[] = {SpatialIndexType::Linear, SpatialIndexType::RTree,
                                          SpatialIndexType::RTreeHilbert, SpatialIndexType::QuadTree,
                                          static_cast<SpatialIndexType>(42)};

} // namespace

TEST(GisLayerVector, NewLayerIsClosedAndEmpty)
{
    GisLayerVector layer(QStringLiteral("/data/roads.shp"));
    EXPECT_EQ(layer.path(), QStringLiteral("/data/roads.shp"));
    EXPECT_FALSE(layer.isOpen());
    EXPECT_TRUE(layer.canEdit());
    EXPECT_EQ(layer.count(), 0);
    EXPECT_EQ(layer.shapeType(), GisShapeType::None);
    EXPECT_TRUE(layer.extent().isEmpty());
    EXPECT_TRUE(layer.useSpatialIndex());
    EXPECT_EQ(layer.spatialIndexType(), SpatialIndexType::RTree);
    EXPECT_FALSE(layer.hasPendingViewportBatches());
    layer.open();
    EXPECT_TRUE(layer.isOpen());
    layer.close();
    EXPECT_FALSE(layer.isOpen());
}

TEST(GisLayerVector, AddRefusesNullAndEmptyShapes)
{
    GisLayerVector layer;
    EXPECT_FALSE(layer.addShape(std::unique_ptr<GisShape>()));
    EXPECT_FALSE(layer.addShape(std::make_unique<GisShapePolyline>()));
    EXPECT_FALSE(layer.addPoint(GisShapePoint()));
    EXPECT_EQ(layer.count(), 0);
    EXPECT_EQ(layer.contentRevision(), 0u);

    EXPECT_TRUE(layer.addPolygon(*square(0, 0, 1)));
    EXPECT_TRUE(layer.addPolyline(*line(0, 0, 1, 1)));
    EXPECT_TRUE(layer.addShape(*point(3, 3)));
    EXPECT_EQ(idsOf(layer.items()), (QList<int>{1, 2, 3}));
    EXPECT_EQ(layer.contentRevision(), 3u);
}

TEST(GisLayerVector, ShapeTypeRule)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Point, GisExtent());
    EXPECT_EQ(layer->shapeType(), GisShapeType::Point);
    ASSERT_TRUE(layer->addShape(square(0, 0, 1)));
    EXPECT_EQ(layer->shapeType(), GisShapeType::Polygon);
    ASSERT_TRUE(layer->addShape(square(2, 0, 1)));
    EXPECT_EQ(layer->shapeType(), GisShapeType::Polygon);
    ASSERT_TRUE(layer->addShape(point(5, 5)));
    EXPECT_EQ(layer->shapeType(), GisShapeType::None);

    TestVectorLayer mixed;
    mixed.addShape(point(0, 0));
    mixed.addShape(square(0, 0, 1));
    EXPECT_EQ(mixed.shapeType(), GisShapeType::None);
    ASSERT_TRUE(mixed.removeShapeById(1));
    EXPECT_EQ(mixed.shapeType(), GisShapeType::None);
}

TEST(GisLayerVector, RemovingRenumbersIds)
{
    TestVectorLayer layer;
    for (int i = 0; i < 3; ++i)
        layer.addShape(named(square(i * 2, 0, 1), QString::number(i)));
    GisShape* second = layer.getShape(2);
    ASSERT_NE(second, nullptr);
    const auto revision = layer.contentRevision();
    EXPECT_TRUE(layer.removeShape(second));
    EXPECT_EQ(idsOf(layer.items()), (QList<int>{1, 2}));
    EXPECT_EQ(layer.getShape(2)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("2"));
    EXPECT_GT(layer.contentRevision(), revision);

    GisShapePoint stranger(0, 0);
    EXPECT_FALSE(layer.removeShape(&stranger));
    EXPECT_FALSE(layer.removeShapeById(99));
    EXPECT_THROW(layer.removeShape(nullptr), std::invalid_argument);
    EXPECT_EQ(layer.getShape(3), nullptr);
}

TEST(GisLayerVector, ReplaceAndClearShapes)
{
    TestVectorLayer layer;
    std::vector<std::unique_ptr<GisShape>> shapes;
    shapes.push_back(nullptr);
    shapes.push_back(std::make_unique<GisShapePolygon>()); // empty shapes are accepted here
    shapes.push_back(line(0, 0, 1, 1));
    shapes.push_back(point(4, 4));
    layer.replaceShapes(std::move(shapes));
    EXPECT_EQ(layer.count(), 3);
    EXPECT_EQ(idsOf(layer.items()), (QList<int>{1, 2, 3}));
    // The first type that is set wins; later ones are not compared.
    EXPECT_EQ(layer.shapeType(), GisShapeType::Polygon);
    EXPECT_EQ(layer.query(GisExtent(-1, -1, 10, 10)).size(), 2);

    layer.setMetadataExtent(GisExtent(0, 0, 100, 100));
    const auto revision = layer.contentRevision();
    layer.clearShapes();
    EXPECT_EQ(layer.count(), 0);
    EXPECT_EQ(layer.contentRevision(), revision + 1);
    EXPECT_EQ(layer.shapeType(), GisShapeType::Polygon);
    EXPECT_EQ(layer.extent().xMax(), 100.0);
    EXPECT_TRUE(layer.query(GisExtent(-1, -1, 10, 10)).isEmpty());
}

TEST(GisLayerVector, ResetReturnsToClosedEmptyLayer)
{
    TestVectorLayer layer;
    layer.open();
    layer.addShape(square(0, 0, 1));
    layer.addAttributeDefinition({QStringLiteral("name"), 0, 10, 0});
    layer.setCachedAttributeValues(QStringLiteral("name"), {QStringLiteral("a")});
    layer.setMetadataExtent(GisExtent(0, 0, 5, 5));
    layer.resetVectorLayerState();
    EXPECT_FALSE(layer.isOpen());
    EXPECT_EQ(layer.count(), 0);
    EXPECT_TRUE(layer.attributeDefinitions().isEmpty());
    QVariant value;
    EXPECT_FALSE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), 0, value));
    EXPECT_EQ(layer.shapeType(), GisShapeType::None);
    EXPECT_TRUE(layer.extent().isEmpty());
}

TEST(GisLayerVector, ExtentFromShapesOrMetadata)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Point, GisExtent());
    EXPECT_TRUE(layer->isOpen());
    EXPECT_EQ(layer->name(), QStringLiteral("a"));
    EXPECT_TRUE(layer->path().isEmpty());
    EXPECT_TRUE(layer->extent().isEmpty());
    layer->addShape(square(1, 2, 3));
    EXPECT_EQ(layer->extent().xMin(), 1.0);
    EXPECT_EQ(layer->extent().yMax(), 5.0);
    layer->addShape(square(-4, 0, 1));
    EXPECT_EQ(layer->extent().xMin(), -4.0);

    auto fixed = GisLayerVector::createInMemory(QStringLiteral("b"), GisShapeType::Polygon, GisExtent(0, 0, 1, 1));
    fixed->addShape(square(10, 10, 10));
    EXPECT_EQ(fixed->extent().xMax(), 1.0);

    TestVectorLayer meta;
    meta.addShape(square(10, 10, 1));
    meta.expandMetadataExtent(GisExtent());
    EXPECT_EQ(meta.extent().xMin(), 10.0);
    meta.expandMetadataExtent(GisExtent(0, 0, 1, 1));
    meta.expandMetadataExtent(GisExtent(5, 5, 6, 6));
    EXPECT_EQ(meta.extent().xMin(), 0.0);
    EXPECT_EQ(meta.extent().xMax(), 6.0);
    meta.clearMetadataExtent();
    EXPECT_EQ(meta.extent().xMin(), 10.0);
}

TEST(GisLayerVector, QuerySameSetUnderEveryIndexType)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("grid"), GisShapeType::Polygon, GisExtent());
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> position(0.0, 1000.0);
    std::uniform_real_distribution<double> size(0.1, 15.0);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(layer->addShape(rectangle(position(random), position(random), size(random), size(random))));

    QList<GisExtent> windows{GisExtent(0, 0, 1000, 1000), GisExtent(-50, -50, -1, -1)};
    for (int i = 0; i < 30; ++i) {
        const double x = position(random);
        const double y = position(random);
        windows.append(GisExtent(x, y, x + size(random) * 8, y + size(random) * 8));
    }

    QList<QSet<int>> expected;
    for (const GisExtent& window : windows) {
        QSet<int> ids;
        for (const GisShape* shape : layer->items()) {
            if (shape->extent().intersects(window))
                ids.insert(shape->id());
        }
        expected.append(ids);
    }
    EXPECT_EQ(expected[0].size(), 10000);
    EXPECT_TRUE(expected[1].isEmpty());

    for (SpatialIndexType type : AllIndexTypes) {
        layer->setSpatialIndexType(type);
        for (qsizetype w = 0; w < windows.size(); ++w) {
            const QList<GisShape*> hits = layer->query(windows[w]);
            EXPECT_EQ(hits.size(), expected[w].size()) << int(type) << " window " << w;
            EXPECT_EQ(idSet(hits), expected[w]) << int(type) << " window " << w;
        }
    }
    layer->setUseSpatialIndex(false);
    for (qsizetype w = 0; w < windows.size(); ++w)
        EXPECT_EQ(idSet(layer->query(windows[w])), expected[w]) << "no index, window " << w;
    EXPECT_TRUE(layer->query(GisExtent()).isEmpty());
}

TEST(GisLayerVector, IndexFollowsEdits)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    layer->addShape(square(0, 0, 1));
    EXPECT_EQ(layer->query(GisExtent(-1, -1, 10, 10)).size(), 1);
    layer->addShape(square(5, 5, 1));
    EXPECT_EQ(layer->query(GisExtent(-1, -1, 10, 10)).size(), 2);
    layer->setSpatialIndexType(SpatialIndexType::QuadTree);
    EXPECT_EQ(layer->spatialIndexType(), SpatialIndexType::QuadTree);
    EXPECT_EQ(layer->query(GisExtent(4, 4, 10, 10)).size(), 1);
    layer->clearSpatialIndex();
    EXPECT_EQ(layer->query(GisExtent(4, 4, 10, 10)).size(), 1);
}

TEST(GisLayerVector, FailedIndexBuildIsRetried)
{
    TestVectorLayer layer;
    layer.addShape(square(0, 0, 1));
    layer.setSpatialIndex(std::make_unique<FailingIndex>(1));
    layer.addShape(square(2, 2, 1)); // the installed index no longer matches
    EXPECT_THROW(layer.query(GisExtent(-1, -1, 5, 5)), std::runtime_error);
    EXPECT_EQ(layer.query(GisExtent(-1, -1, 5, 5)).size(), 2);
}

TEST(GisLayerVector, FindShapeAtPicksTopmost)
{
    for (bool useIndex : {false, true}) {
        auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
        layer->setUseSpatialIndex(useIndex);
        layer->setSpatialIndexType(SpatialIndexType::Linear);
        layer->addShape(named(square(0, 0, 10), QStringLiteral("bottom")));
        layer->addShape(named(square(5, 5, 10), QStringLiteral("top")));
        layer->addShape(named(square(40, 40, 1), QStringLiteral("far")));

        const GisShape* hit = layer->findShapeAt(GisShapePoint(7, 7), 0.5);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("top"));
        hit = layer->findShapeAt(GisShapePoint(2, 2), 0.5);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->id(), 1);
        EXPECT_EQ(layer->findShapeAt(GisShapePoint(30, 30), 0.5), nullptr);
        EXPECT_EQ(layer->findShapeAt(GisShapePoint(40.5, 40.5), 0.0)->id(), 3);
    }
}

TEST(GisLayerVector, FindShapeAtUsesTolerance)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("p"), GisShapeType::Point, GisExtent());
    layer->addShape(point(10, 10));
    EXPECT_EQ(layer->findShapeAt(GisShapePoint(10.4, 10), 0.5)->id(), 1);
    EXPECT_EQ(layer->findShapeAt(GisShapePoint(11, 10), 0.5), nullptr);
}

TEST(GisLayerVector, AttributeDefinitions)
{
    GisLayerVector layer;
    layer.addAttributeDefinition({QStringLiteral("width"), 2, 10, 3});
    layer.addAttributeDefinition({QStringLiteral("   "), 0, 0, 0});
    layer.addAttributeDefinition({QStringLiteral(" Name"), 0, 0, 0});
    layer.addAttributeDefinition({QStringLiteral("width"), 1, 0, 0}); // duplicates are kept
    EXPECT_EQ(layer.attributeDefinitions().size(), 4);

    const GisAttributeDefinition* width = layer.getAttributeDefinition(QStringLiteral("WIDTH"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->type, 2);
    EXPECT_EQ(width->decimalCount, 3);
    EXPECT_EQ(layer.getAttributeDefinition(QStringLiteral("height")), nullptr);

    const QHash<QString, QVariant> defaults = layer.defaultAttributes();
    EXPECT_EQ(defaults.size(), 2);
    EXPECT_TRUE(defaults.contains(QStringLiteral(" Name")));
    EXPECT_FALSE(defaults.value(QStringLiteral("width")).isValid());
    layer.clearAttributeDefinitions();
    EXPECT_TRUE(layer.defaultAttributes().isEmpty());
}

TEST(GisLayerVector, AttributeRows)
{
    GisLayerVector layer;
    auto shape = square(0, 0, 1);
    shape->attributes().insert(QStringLiteral("name"), QStringLiteral("lower"));
    shape->attributes().insert(QStringLiteral("Kind"), 7);
    layer.addShape(std::move(shape));

    EXPECT_EQ(layer.attributesForRow(0).size(), 2);
    EXPECT_TRUE(layer.attributesForRow(1).isEmpty());
    EXPECT_TRUE(layer.attributesForRow(-1).isEmpty());
    EXPECT_EQ(layer.attributesForFeatureId(1).size(), 2);
    EXPECT_TRUE(layer.attributesForFeatureId(2).isEmpty());

    const struct {
        int row;
        const char* field;
        QVariant expected;
    } cases[] = {
        {0, " NAME ", QStringLiteral("lower")}, {0, "name", QStringLiteral("lower")}, {0, "kind", 7},
        {0, "Kind", 7}, {0, "  ", QVariant()}, {0, "missing", QVariant()}, {-1, "name", QVariant()},
        {5, "name", QVariant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer.attributeValueForRow(c.row, QString::fromUtf8(c.field)), c.expected) << c.field;
}

TEST(GisLayerVector, ExactKeyWinsOverCaseInsensitiveMatch)
{
    GisLayerVector layer;
    auto shape = square(0, 0, 1);
    shape->attributes().insert(QStringLiteral("NAME"), QStringLiteral("upper"));
    shape->attributes().insert(QStringLiteral("name"), QStringLiteral("lower"));
    layer.addShape(std::move(shape));
    EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("name")).toString(), QStringLiteral("lower"));
    EXPECT_EQ(layer.attributeValueForRow(0, QStringLiteral("NAME")).toString(), QStringLiteral("upper"));
}

TEST(GisLayerVector, AttributeValueCache)
{
    TestVectorLayer layer;
    QVariant value = 42;
    EXPECT_FALSE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), 0, value));
    EXPECT_EQ(value, QVariant(42));

    layer.setCachedAttributeValues(QStringLiteral("name"), {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), 1, value));
    EXPECT_EQ(value.toString(), QStringLiteral("b"));
    EXPECT_TRUE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), 2, value));
    EXPECT_FALSE(value.isValid());
    EXPECT_TRUE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), -1, value));
    EXPECT_FALSE(value.isValid());

    layer.setCachedAttributeValues(QStringLiteral("name"), {QStringLiteral("c")});
    EXPECT_TRUE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), 0, value));
    EXPECT_EQ(value.toString(), QStringLiteral("c"));
    layer.clearAttributeValueCache();
    EXPECT_FALSE(layer.tryGetCachedAttributeValue(QStringLiteral("name"), 0, value));
}
