#include "viewer3d/models/GltfModelRecord.h"
#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::GltfModelRecord;
using Vantrel3D::GltfPropertyTable;
using Vantrel3D::ModelMaterialRange;
using Vantrel3D::PlacedModel;
using Vantrel3D::TileFeatureStyle;
using Vantrel3D::tileCategoryColor;
using Vantrel3D::tileStyledDrawOrder;
using Vantrel3D::tileStyledVertexCount;
using Vantrel3D::tileTriangleAttributes;
using Vantrel3D::tileTriangleStyle;

namespace {

std::shared_ptr<const GltfPropertyTable> styleTable(std::vector<QJsonObject> rows)
{
    auto table = std::make_shared<GltfPropertyTable>();
    table->rows = std::move(rows);
    return table;
}

GltfModelRecord styleRecord(std::uint64_t firstVertex, std::vector<std::uint32_t> ids,
                            std::shared_ptr<const GltfPropertyTable> table,
                            std::optional<std::uint32_t> nullId = std::nullopt)
{
    GltfModelRecord record;
    record.firstVertex = firstVertex;
    record.featureIds = std::move(ids);
    record.propertyTable = std::move(table);
    record.nullFeatureId = nullId;
    return record;
}

// A non-indexed tile model: vertexCount vertices, one material range per
// entry of `ranges`, records in ascending firstVertex order.
PlacedModel styleModel(std::size_t vertexCount, std::vector<GltfModelRecord> records,
                       std::vector<ModelMaterialRange> ranges)
{
    PlacedModel model;
    model.vertices.resize(vertexCount);
    model.featureRecords = std::move(records);
    model.materials = std::make_shared<Vantrel3D::ModelMaterials>();
    model.materials->ranges = std::move(ranges);
    return model;
}

const std::shared_ptr<const GltfPropertyTable>& cityTable()
{
    static const auto table = styleTable({
        QJsonObject{{"use", "Residential"}, {"levels", 12}, {"kind", "abc"}},
        QJsonObject{{"use", "Commercial"}, {"levels", 3}, {"kind", "xyz"}},
        QJsonObject{{"use", QJsonValue::Null}, {"kind", QJsonValue::Null}},
        QJsonObject{{"use", "residential annex"}, {"kind", "abc"}},
    });
    return table;
}

// Hue of the FNV-1a hash of Qt's own compact one-element array text.
int styleReferenceHue(const QJsonValue& value)
{
    QJsonArray array;
    array.append(value);
    std::uint32_t hash = 2166136261u;
    for (const char byte : QJsonDocument(array).toJson(QJsonDocument::Compact)) {
        hash ^= std::uint8_t(byte);
        hash *= 16777619u;
    }
    return int(hash % 360u);
}

bool sameStyleRanges(const std::vector<ModelMaterialRange>& a, const std::vector<ModelMaterialRange>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].firstVertex != b[i].firstVertex || a[i].vertexCount != b[i].vertexCount
            || a[i].materialIndex != b[i].materialIndex)
            return false;
    return true;
}

} // namespace

TEST(TileFeatureStyle, CategoryColourIsTheHashHue)
{
    const QColor abc = tileCategoryColor(QJsonValue("abc"));
    EXPECT_EQ(abc.hue(), 41); // FNV-1a of the seven bytes ["abc"]
    EXPECT_EQ(abc.hsvSaturation(), 150);
    EXPECT_EQ(abc.value(), 235);
    EXPECT_EQ(abc.alpha(), 255);
    // Every kind of value hashes its compact array text, escapes included.
    const QJsonValue values[] = {
        QJsonValue("abc"), QJsonValue(""), QJsonValue("quote \" and \\ slash"), QJsonValue("tab\tline\n"),
        QJsonValue(QString::fromUtf8("Stra\xc3\x9f" "e")), QJsonValue("~ !#$%&'()*+,-./:;<=>?@[]^_`{|}"),
        QJsonValue(12), QJsonValue(-0.5), QJsonValue(1e300), QJsonValue(true), QJsonValue(false),
        QJsonValue(QJsonArray{1, "a"}), QJsonValue(QJsonObject{{"b", 1}, {"a", 2}}), QJsonValue(QJsonValue::Null),
    };
    for (const QJsonValue& value : values) {
        EXPECT_EQ(tileCategoryColor(value).hue(), styleReferenceHue(value))
            << QJsonDocument(QJsonArray{QJsonValue(value)}).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(tileCategoryColor(value), tileCategoryColor(value));
    }
}

TEST(TileFeatureStyle, AttributesNeedOneBatchAndARow)
{
    const auto table = cityTable();
    // Record 1 starts at vertex 3; record 2 at 18.
    const PlacedModel model = styleModel(
        24,
        {styleRecord(3, {0, 0, 0, 1, 1, 1, 0, 1, 1, 9, 9, 9, 7, 7, 7}, table, 9u),
         styleRecord(18, {3, 3, 3, 1, 1}, nullptr)},
        {});
    struct Case {
        std::size_t index;
        const QJsonObject* expected;
        const char* why;
    };
    const Case cases[] = {
        {0, nullptr, "before the first record"},
        {3, &table->rows[0], "batch 0"},
        {6, &table->rows[1], "batch 1"},
        {9, nullptr, "corners in batches 0 and 1"},
        {12, nullptr, "the no-feature id"},
        {15, nullptr, "an id beyond the table"},
        {16, nullptr, "fewer than three ids left"},
        {17, nullptr, "past the record's ids"},
        {18, nullptr, "a record without a table"},
        {21, nullptr, "two ids left"},
        {1000, nullptr, "far past every record"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tileTriangleAttributes(model, c.index), c.expected) << c.why;
    // A triangle in the middle of a record, not on a multiple of three.
    EXPECT_EQ(tileTriangleAttributes(model, 4), nullptr);
    const PlacedModel shifted = styleModel(6, {styleRecord(0, {5, 1, 1, 1, 0, 0}, table)}, {});
    EXPECT_EQ(tileTriangleAttributes(shifted, 1), &table->rows[1]);
}

TEST(TileFeatureStyle, InactiveStyleLeavesEverything)
{
    const PlacedModel model = styleModel(12, {styleRecord(0, {0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5}, cityTable())},
                                         {{0, 6, 0}, {6, 6, 1}});
    const TileFeatureStyle styles[] = {
        {},
        {"use", "", ""},
        {"", "Res", ""},
    };
    for (const TileFeatureStyle& style : styles) {
        EXPECT_FALSE(style.isActive());
        for (std::size_t index : {0u, 3u, 6u, 9u}) {
            const auto triangle = tileTriangleStyle(model, index, style);
            EXPECT_TRUE(triangle.visible);
            EXPECT_FALSE(triangle.color.isValid());
        }
        EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(model, model.materials->ranges, style), model.materials->ranges));
        EXPECT_EQ(tileStyledVertexCount(model, style), 12u);
    }
}

TEST(TileFeatureStyle, FilterHidesTrianglesWithoutAMatchingProperty)
{
    const auto table = cityTable();
    // Triangles: batch 0 (Residential), 1 (Commercial), mixed, no-feature,
    // beyond the table, batch 2 (use null), batch 3 (residential annex), and
    // one vertex triple past the record.
    const PlacedModel model = styleModel(
        24, {styleRecord(0, {0, 0, 0, 1, 1, 1, 0, 0, 1, 8, 8, 8, 6, 6, 6, 2, 2, 2, 3, 3, 3}, table, 8u)},
        {{0, 24, 0}});
    const TileFeatureStyle residential{"use", "RES", ""};
    const bool expected[] = {true, false, false, false, false, false, true, false};
    for (std::size_t t = 0; t < 8; ++t)
        EXPECT_EQ(tileTriangleStyle(model, 3 * t, residential).visible, expected[t]) << "triangle " << t;
    EXPECT_EQ(tileStyledVertexCount(model, residential), 6u);
    const auto order = tileStyledDrawOrder(model, model.materials->ranges, residential);
    EXPECT_TRUE(sameStyleRanges(order, {{0, 3, 0}, {18, 3, 0}}));

    // Numbers match by their text: 12 contains "2", 3 does not.
    const TileFeatureStyle levels{"levels", "2", ""};
    EXPECT_TRUE(tileTriangleStyle(model, 0, levels).visible);
    EXPECT_FALSE(tileTriangleStyle(model, 3, levels).visible);
    // A field no row has hides everything.
    const TileFeatureStyle missing{"height", "1", ""};
    EXPECT_TRUE(tileStyledDrawOrder(model, model.materials->ranges, missing).empty());
    EXPECT_EQ(tileStyledVertexCount(model, missing), 0u);
}

TEST(TileFeatureStyle, ColourIsSetEvenForHiddenTriangles)
{
    const PlacedModel model =
        styleModel(9, {styleRecord(0, {0, 0, 0, 1, 1, 1, 2, 2, 2}, cityTable())}, {{0, 9, 0}});
    const TileFeatureStyle style{"use", "Residential", "kind"};
    const auto first = tileTriangleStyle(model, 0, style);
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.color, tileCategoryColor(QJsonValue("abc")));
    const auto second = tileTriangleStyle(model, 3, style);
    EXPECT_FALSE(second.visible);
    EXPECT_EQ(second.color, tileCategoryColor(QJsonValue("xyz")));
    // A null colour value keeps the tile's colour.
    const auto third = tileTriangleStyle(model, 6, style);
    EXPECT_FALSE(third.visible);
    EXPECT_FALSE(third.color.isValid());
    // Colouring alone hides nothing and keeps the vertex count.
    const TileFeatureStyle colourOnly{"", "", "kind"};
    EXPECT_TRUE(tileTriangleStyle(model, 3, colourOnly).visible);
    EXPECT_EQ(tileStyledVertexCount(model, colourOnly), 9u);
}

TEST(TileFeatureStyle, DrawOrderGroupsByMaterialAndColour)
{
    const auto table = cityTable();
    const TileFeatureStyle byKind{"", "", "kind"};
    // Two adjacent triangles of one material, different colours: two ranges.
    const PlacedModel differ = styleModel(6, {styleRecord(0, {0, 0, 0, 1, 1, 1}, table)}, {{0, 6, 4}});
    EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(differ, differ.materials->ranges, byKind), {{0, 3, 4}, {3, 3, 4}}));
    // Equal colours: one range of six indices.
    const PlacedModel equal = styleModel(6, {styleRecord(0, {0, 0, 0, 3, 3, 3}, table)}, {{0, 6, 4}});
    EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(equal, equal.materials->ranges, byKind), {{0, 6, 4}}));
    // Equal colours across a material change: two ranges.
    const PlacedModel split = styleModel(6, {styleRecord(0, {0, 0, 0, 3, 3, 3}, table)}, {{0, 3, 1}, {3, 3, 2}});
    EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(split, split.materials->ranges, byKind), {{0, 3, 1}, {3, 3, 2}}));
    // A hidden triangle between two equal ones breaks the range.
    const PlacedModel gap = styleModel(9, {styleRecord(0, {0, 0, 0, 1, 1, 1, 3, 3, 3}, table)}, {{0, 9, 0}});
    const TileFeatureStyle filtered{"kind", "ab", "kind"};
    EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(gap, gap.materials->ranges, filtered), {{0, 3, 0}, {6, 3, 0}}));
    // Triangles without properties keep the tile colour and group together;
    // a trailing partial triangle is not drawn.
    const PlacedModel plain = styleModel(8, {}, {{0, 8, 0}});
    EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(plain, plain.materials->ranges, byKind), {{0, 6, 0}}));
    // The order follows the ranges given, not the model's own.
    EXPECT_TRUE(sameStyleRanges(tileStyledDrawOrder(equal, {{3, 3, 7}}, byKind), {{3, 3, 7}}));
}

TEST(TileFeatureStyle, ModelWithoutGeometryCountsNothingUnderAFilter)
{
    PlacedModel model = styleModel(9, {styleRecord(0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, cityTable())}, {});
    model.materials.reset();
    EXPECT_EQ(tileStyledVertexCount(model, {"use", "res", ""}), 0u);
    EXPECT_EQ(tileStyledVertexCount(model, {"", "", "use"}), 9u);
}

TEST(TileFeatureStyle, ProjectStyleStringsAreBounded)
{
    const QJsonObject style{{"filterField", "use"},
                            {"contains", QString(2048, QLatin1Char('x'))},
                            {"colorField", QString(2049, QLatin1Char('y'))},
                            {"number", 12},
                            {"empty", ""}};
    EXPECT_EQ(Vantrel3D::readTileStyleString(style, "filterField"), "use");
    EXPECT_EQ(Vantrel3D::readTileStyleString(style, "contains").size(), 2048);
    EXPECT_EQ(Vantrel3D::readTileStyleString(style, "empty"), "");
    for (const char* key : {"colorField", "number", "missing"}) {
        try {
            Vantrel3D::readTileStyleString(style, key);
            ADD_FAILURE() << key;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid tile style string.") << key;
        }
    }
}
