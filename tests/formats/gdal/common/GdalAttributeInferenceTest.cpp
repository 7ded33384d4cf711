#include "formats/gdal/common/GdalAttributeInference.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Vantrel::Core::Shapes;
using namespace Vantrel::Formats::Common::Gdal;
using Vantrel::Core::Layers::Defs::GisAttributeDefinition;

namespace {

class Shapes {
public:
    GisShape* point(const QHash<QString, QVariant>& attributes = {})
    {
        auto shape = std::make_unique<GisShapePoint>(1, 2);
        shape->attributes() = attributes;
        m_owned.push_back(std::move(shape));
        return m_owned.back().get();
    }
    GisShape* add(std::unique_ptr<GisShape> shape)
    {
        m_owned.push_back(std::move(shape));
        return m_owned.back().get();
    }

private:
    std::vector<std::unique_ptr<GisShape>> m_owned;
};

std::unique_ptr<GisShape> line()
{
    auto shape = std::make_unique<GisShapePolyline>();
    shape->parts().append({GisShapePoint(0, 0), GisShapePoint(1, 1)});
    return shape;
}

std::unique_ptr<GisShape> polygon()
{
    auto shape = std::make_unique<GisShapePolygon>();
    shape->parts().append({GisShapePoint(0, 0), GisShapePoint(1, 0), GisShapePoint(1, 1), GisShapePoint(0, 0)});
    return shape;
}

} // namespace

TEST(GdalAttributeInferenceTest, SanitizesDbaseFieldNames)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"road name", "ROADNAME"},
        {"__id__", "__ID__"},
        {"#%&", "FIELD"},
        {"", "FIELD"},
        {"population_density", "POPULATION"},
        {"pop-2020", "POP2020"},
        {"stra\xC3\x9F" "e.nr", "STRASSENR"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeDbaseFieldName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(GdalAttributeInferenceTest, InfersTheTypeOfTheFirstQualifyingShape)
{
    Shapes shapes;
    auto emptyLine = std::make_unique<GisShapePolyline>();
    EXPECT_EQ(inferShapeType({nullptr, shapes.add(std::move(emptyLine)), shapes.add(line()), shapes.add(polygon())}),
              GisShapeType::Polyline);
    EXPECT_EQ(inferShapeType({shapes.point(), shapes.add(polygon())}), GisShapeType::Point);
    EXPECT_EQ(inferShapeType({shapes.add(polygon())}), GisShapeType::Polygon);

    const QList<QList<GisShape*>> failing{{}, {nullptr}, {shapes.add(std::make_unique<GisShapePoint>())}};
    for (const QList<GisShape*>& list : failing) {
        try {
            inferShapeType(list);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Layer does not contain a supported vector geometry type.");
        }
    }
}

TEST(GdalAttributeInferenceTest, InfersDefinitionsFromFirstValidValues)
{
    Shapes shapes;
    const QList<GisShape*> list{
        nullptr,
        shapes.point({{QStringLiteral("Population"), QVariant()},
                      {QStringLiteral("flag"), true},
                      {QStringLiteral("ratio"), 0.5},
                      {QStringLiteral("when"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))},
                      {QStringLiteral("day"), QDate(2024, 1, 2)},
                      {QStringLiteral("mixed"), 5},
                      {QStringLiteral("nothing"), QVariant()},
                      {QStringLiteral("big"), QVariant::fromValue<qulonglong>(7)},
                      {QStringLiteral("longish"), QVariant::fromValue<long>(7)}}),
        shapes.point({{QStringLiteral("population"), 12}, {QStringLiteral("mixed"), QStringLiteral("text")}}),
        shapes.point({{QStringLiteral("Population"), 42LL}}),
    };
    const QList<GisAttributeDefinition> definitions = inferAttributeDefinitions(list);

    QHash<QString, GisAttributeDefinition> byName;
    for (const GisAttributeDefinition& definition : definitions)
        byName.insert(definition.name, definition);
    // Population and population are one attribute; its first valid value is 42 under the exact key.
    ASSERT_EQ(definitions.size(), 9);
    const struct {
        const char* name;
        int type;
        int width;
        int precision;
    } expected[] = {{"POPULATION", 1, 18, 0}, {"FLAG", 3, 18, 0},  {"RATIO", 2, 18, 6},
                    {"WHEN", 4, 18, 0},       {"DAY", 4, 18, 0},   {"MIXED", 1, 18, 0},
                    {"NOTHING", 0, 254, 0},   {"BIG", 1, 18, 0},   {"LONGISH", 0, 254, 0}};
    for (const auto& e : expected) {
        ASSERT_TRUE(byName.contains(QLatin1String(e.name))) << e.name;
        const GisAttributeDefinition& d = byName.value(QLatin1String(e.name));
        EXPECT_EQ(d.type, e.type) << e.name;
        EXPECT_EQ(d.length, e.width) << e.name;
        EXPECT_EQ(d.decimalCount, e.precision) << e.name;
    }
}

TEST(GdalAttributeInferenceTest, NamesThatSanitizeAlikeGiveTwoDefinitions)
{
    Shapes shapes;
    const QList<GisShape*> list{shapes.point({{QStringLiteral("pop-2020"), 1}, {QStringLiteral("pop2020"), 2}})};
    const QList<GisAttributeDefinition> definitions = inferAttributeDefinitions(list);
    ASSERT_EQ(definitions.size(), 2);
    EXPECT_EQ(definitions[0].name, QStringLiteral("POP2020"));
    EXPECT_EQ(definitions[1].name, QStringLiteral("POP2020"));

    const QList<QHash<QString, QVariant>> rows = createRows(list, definitions);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].size(), 1);
    const QVariant value = rows[0].value(QStringLiteral("POP2020"));
    EXPECT_TRUE(value == QVariant(1) || value == QVariant(2));
}

TEST(GdalAttributeInferenceTest, CreateRowsFindsValuesByStoredOrSanitizedName)
{
    Shapes shapes;
    const QList<GisShape*> list{
        shapes.point({{QStringLiteral("population"), 10}, {QStringLiteral("road name"), QStringLiteral("Main")}}),
        nullptr,
        shapes.point({{QStringLiteral("other"), 1}}),
    };
    const QList<GisAttributeDefinition> definitions{{QStringLiteral("Population"), 1, 18, 0},
                                                    {QStringLiteral("ROADNAME"), 0, 254, 0},
                                                    {QStringLiteral("missing"), 0, 254, 0}};
    const QList<QHash<QString, QVariant>> rows = createRows(list, definitions);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value(QStringLiteral("Population")), QVariant(10));
    EXPECT_EQ(rows[0].value(QStringLiteral("ROADNAME")), QVariant(QStringLiteral("Main")));
    for (const auto& row : rows) {
        EXPECT_EQ(row.size(), 3);
        EXPECT_TRUE(row.contains(QStringLiteral("missing")));
        EXPECT_FALSE(row.value(QStringLiteral("missing")).isValid());
    }
    // A null shape still gets a row of invalid values.
    for (const QVariant& value : rows[1])
        EXPECT_FALSE(value.isValid());
}
