// Colour class proposals read from polygon sources, and one building's colour
// resolved from the classes.

#include "globe/scene/BuildingColorClasses.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QColor>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

namespace BuildingColorClassesTest {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel::Formats::Tests;

QString hsv(int hue, int saturation, int value)
{
    return QColor::fromHsv(hue, saturation, value, 255).name();
}

class BuildingColorClasses : public TemporaryFolderTest {
protected:
    // Points carrying a text field "use", a real "floors" and a text "label";
    // each entry of `uses` and `floors` is one feature.
    QJsonObject source(const QList<QVariant>& uses, const QList<QVariant>& floors = {})
    {
        FixtureLayer layer{QStringLiteral("blocks"), wkbPoint, 4326,
                           {{QStringLiteral("use"), OFTString},
                            {QStringLiteral("floors"), OFTReal},
                            {QStringLiteral("label"), OFTString}},
                           {},
                           {}};
        const int count = int(std::max(uses.size(), floors.size()));
        for (int i = 0; i < count; ++i)
            layer.features.append({QStringLiteral("POINT (%1 1)").arg(i),
                                   {i < uses.size() ? uses[i] : QVariant(), i < floors.size() ? floors[i] : QVariant(),
                                    QStringLiteral("n%1").arg(i)}});
        FixtureLayer second{QStringLiteral("second"), wkbPoint, 4326, {{QStringLiteral("use"), OFTString}},
                            {{QStringLiteral("POINT (0 0)"), {QStringLiteral("only")}}},
                            {}};
        const QString file = path(QStringLiteral("source.gpkg"));
        EXPECT_TRUE(createDataset(file, QStringLiteral("GPKG"), {layer, second}));
        return QJsonObject{{"path", file}};
    }

    static QList<double> uppers(const QJsonArray& classes)
    {
        QList<double> result;
        for (const QJsonValue& entry : classes)
            result.append(entry.toObject().value("upper").toDouble());
        return result;
    }
};

TEST_F(BuildingColorClasses, CategoriesSortByCodeUnitsWithSteppedHues)
{
    const QJsonObject settings = source({"b", "B", QVariant::fromValue(nullptr), "a", "b", QVariant()});
    const QJsonArray classes = buildingColorClasses(settings, "use", "categorized", 5);
    ASSERT_EQ(classes.size(), 3);
    const char* values[] = {"B", "a", "b"};
    const int hues[] = {0, 137, 274};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(classes[i].toObject().value("value").toString(), QLatin1String(values[i]));
        EXPECT_EQ(classes[i].toObject().value("color").toString(), hsv(hues[i], 115, 220));
    }
    // Hues wrap around the circle: class 3 has 411 mod 360.
    const QJsonArray four = buildingColorClasses(source({"a", "b", "c", "d"}), "use", "categorized", 0);
    ASSERT_EQ(four.size(), 4);
    EXPECT_EQ(four[3].toObject().value("color").toString(), hsv(51, 115, 220));
}

TEST_F(BuildingColorClasses, AtMost64Categories)
{
    QList<QVariant> uses;
    for (int i = 0; i < 64; ++i)
        uses.append(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(buildingColorClasses(source(uses), "use", "categorized", 0).size(), 64);
    uses.append(QStringLiteral("c64"));
    uses.append(QStringLiteral("c00"));
    EXPECT_EQ(errorOf([&] { buildingColorClasses(source(uses), "use", "categorized", 0); }),
              "More than 64 categories; choose a different field or graduated colors.");
}

TEST_F(BuildingColorClasses, GraduatedClassesSplitTheRangeEvenly)
{
    const QJsonObject settings = source({}, {10.0, 30.0, QVariant(), 20.0});
    const QJsonArray classes = buildingColorClasses(settings, "floors", "graduated", 3);
    ASSERT_EQ(classes.size(), 3);
    EXPECT_DOUBLE_EQ(classes[0].toObject().value("upper").toDouble(), 50.0 / 3.0);
    EXPECT_DOUBLE_EQ(classes[1].toObject().value("upper").toDouble(), 70.0 / 3.0);
    EXPECT_EQ(classes[2].toObject().value("upper").toDouble(), 30.0);
    const int hues[] = {220, 130, 40};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(classes[i].toObject().value("color").toString(), hsv(hues[i], 130, 225));

    // Any mode but "categorized" is graduated; the count is clamped to 2..12.
    EXPECT_EQ(buildingColorClasses(settings, "floors", "anything", 1).size(), 2);
    const QJsonArray twelve = buildingColorClasses(settings, "floors", "graduated", 20);
    ASSERT_EQ(twelve.size(), 12);
    EXPECT_EQ(uppers(twelve).last(), 30.0);
    EXPECT_EQ(twelve[11].toObject().value("color").toString(), hsv(220 - 11 * 180 / 11, 130, 225));
    EXPECT_EQ(twelve[1].toObject().value("color").toString(), hsv(220 - 180 / 11, 130, 225));
}

TEST_F(BuildingColorClasses, EqualValuesGiveOneClass)
{
    const QJsonArray classes = buildingColorClasses(source({}, {5.0, 5.0, 5.0}), "floors", "graduated", 7);
    ASSERT_EQ(classes.size(), 1);
    EXPECT_EQ(classes[0].toObject().value("upper").toDouble(), 5.0);
    EXPECT_EQ(classes[0].toObject().value("color").toString(), hsv(220, 130, 225));
}

TEST_F(BuildingColorClasses, GraduatedReadsNumbersFromTextAndSkipsTheRest)
{
    const QJsonObject settings = source({"4", " 8 ", "many", "inf"});
    EXPECT_EQ(uppers(buildingColorClasses(settings, "use", "graduated", 2)), (QList<double>{6.0, 8.0}));
    EXPECT_EQ(errorOf([&] { buildingColorClasses(settings, "label", "graduated", 3); }),
              "No finite numeric values in this field.");
}

TEST_F(BuildingColorClasses, SourceLayerAndFieldFailures)
{
    QJsonObject settings = source({"x"});
    settings.insert("sourceLayer", 1.0);
    const QJsonArray second = buildingColorClasses(settings, "use", "categorized", 0);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].toObject().value("value").toString(), "only");
    settings.insert("sourceLayer", -4.0);
    EXPECT_EQ(buildingColorClasses(settings, "use", "categorized", 0)[0].toObject().value("value").toString(), "x");
    settings.insert("sourceLayer", 2.0);
    EXPECT_EQ(errorOf([&] { buildingColorClasses(settings, "use", "categorized", 0); }), "Source layer missing.");
    settings.insert("sourceLayer", 0.0);
    EXPECT_EQ(errorOf([&] { buildingColorClasses(settings, "height", "categorized", 0); }),
              "Select a valid color field.");
    EXPECT_EQ(errorOf([&] { buildingColorClasses(settings, "", "categorized", 0); }), "Select a valid color field.");
    settings.insert("path", path("missing.gpkg"));
    EXPECT_EQ(errorOf([&] { buildingColorClasses(settings, "use", "categorized", 0); }),
              "Cannot read color field source.");
}

TEST_F(BuildingColorClasses, ReadsAtMost100000Records)
{
    // A CSV is the quickest 100,001-record source; every record counts, set or not.
    auto csv = [this](int records) {
        QByteArray text("id,use\n");
        text.reserve(records * 4 + 8);
        for (int i = 0; i < records; ++i)
            text.append(i % 2 == 0 ? "1,7\n" : "1,\n");
        const QString file = path(QStringLiteral("records%1.csv").arg(records));
        EXPECT_TRUE(writeTextFile(file, text));
        return QJsonObject{{"path", file}};
    };
    EXPECT_EQ(buildingColorClasses(csv(100000), "use", "categorized", 0).size(), 2);
    EXPECT_EQ(errorOf([&] { buildingColorClasses(csv(100001), "use", "categorized", 0); }),
              "Color classification exceeds 100000 source records.");
}

TEST(ResolveBuildingColor, GraduatedRulesMatchTheFirstUpperBoundAtOrAboveTheValue)
{
    const QJsonObject colors{{"mode", "graduated"},
                             {"fallback", "#010203"},
                             {"rules", QJsonArray{QJsonObject{{"upper", 10.0}, {"color", "#0000aa"}},
                                                  QJsonObject{{"upper", 20.0}, {"color", "#00aa00"}},
                                                  QJsonObject{{"upper", 30.0}, {"color", "#aa0000"}}}}};
    struct Probe {
        QVariant value;
        const char* color;
    } probes[] = {
        {QVariant(25), "#aa0000"},      {QVariant(QStringLiteral("25")), "#aa0000"},
        {QVariant(10.0), "#0000aa"},    {QVariant(-1e9), "#0000aa"},
        {QVariant(35), "#010203"},      {QVariant(QStringLiteral("tall")), "#010203"},
        {QVariant(), "#010203"},        {QVariant::fromValue(nullptr), "#010203"},
        {QVariant(QStringLiteral("nan")), "#010203"},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(resolveBuildingColor(colors, probe.value).name().toStdString(), probe.color)
            << probe.value.toString().toStdString();
}

TEST(ResolveBuildingColor, CategoriesMatchTextExactly)
{
    const QJsonObject colors{{"mode", "categorized"},
                             {"rules", QJsonArray{QJsonObject{{"value", 3.0}, {"color", "#111111"}},
                                                  QJsonObject{{"value", "3"}, {"color", "#222222"}},
                                                  QJsonObject{{"value", "shop"}, {"color", "no such colour"}}}}};
    // A numeric rule value reads as empty text: it matches only an empty value.
    EXPECT_EQ(resolveBuildingColor(colors, QVariant(3)).name(), "#222222");
    EXPECT_EQ(resolveBuildingColor(colors, QVariant(QString(""))).name(), "#111111");
    EXPECT_EQ(resolveBuildingColor(colors, QVariant(QStringLiteral("Shop"))).name(), "#efeeeb");
    EXPECT_FALSE(resolveBuildingColor(colors, QVariant(QStringLiteral("shop"))).isValid());
}

TEST(ResolveBuildingColor, OtherModesGiveTheFallback)
{
    const QJsonArray rules{QJsonObject{{"value", "a"}, {"upper", 100.0}, {"color", "#123456"}}};
    EXPECT_EQ(resolveBuildingColor({{"mode", "uniform"}, {"fallback", "navy"}, {"rules", rules}}, QVariant("a")).name(),
              "#000080");
    EXPECT_EQ(resolveBuildingColor({{"rules", rules}}, QVariant("a")).name(), "#efeeeb");
    EXPECT_FALSE(resolveBuildingColor({{"fallback", "bad"}}, QVariant("a")).isValid());
}

} // namespace BuildingColorClassesTest
