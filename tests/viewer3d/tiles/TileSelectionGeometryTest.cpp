#include "viewer3d/tiles/TileSelectionGeometry.h"

#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/scene/TileMetadataText.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Vantrel3D;

namespace {

using Rows = QList<std::pair<QString, QString>>;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

GltfModelRecord record(std::uint64_t first, std::vector<std::uint32_t> ids,
                       std::shared_ptr<const GltfPropertyTable> table = {}, std::optional<std::uint32_t> null = {})
{
    GltfModelRecord r;
    r.firstVertex = first;
    r.nodeIndex = 4;
    r.primitiveIndex = 2;
    r.label = utf8("buildings");
    r.featureIds = std::move(ids);
    r.propertyTable = std::move(table);
    r.nullFeatureId = null;
    return r;
}

// One content of 24 vertices at 6..30 with two records sharing a table.
PlacedModel pickedModel()
{
    auto table = std::make_shared<GltfPropertyTable>();
    table->className = utf8("building");
    table->rows = {QJsonObject{{utf8("name"), utf8("A")}}, QJsonObject{},
                   QJsonObject{{utf8("name"), utf8("C")}, {utf8("height"), 12.5}, {utf8("tags"), QJsonArray{1, utf8("x")}},
                               {utf8("extra"), QJsonObject{{utf8("k"), 1}}}, {utf8("none"), QJsonValue()}}};
    PlacedModel model;
    model.vertices.resize(36);
    // Triangles: 2 2 2 | 2 2 2 | 1 1 1 | 2 2 2  and  2 2 2 | 9 9 9 (null 9)
    model.featureRecords.push_back(record(6, {2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2}, table));
    model.featureRecords.push_back(record(18, {2, 2, 2, 9, 9, 9, 5, 5, 7}, table, 9));
    model.featureRecords.push_back(record(27, {3, 3, 3}));
    TileContentRange range;
    range.instanceId = utf8(R"(["t","0","0"])");
    range.firstVertex = 6;
    range.vertexCount = 24;
    model.tileContents.push_back(range);
    return model;
}

} // namespace

TEST(TileSelectionGeometry, ContentProperties)
{
    TileContentRange range;
    range.instanceId = utf8(R"(["/t.json","0/1","2"])");
    range.manifest = utf8("/t.json");
    range.tile = utf8("root/1");
    range.contentUrl = QUrl(utf8("https://h.example.com/a%20b.glb"));
    range.contentIndex = 2;
    range.vertexCount = 3000;
    range.contentMetadata = QJsonObject{{utf8("k"), 1}};
    const Rows rows = tileContentProperties(range);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0], std::make_pair(utf8("Selection scope"), utf8("Tile content (not an individual building feature)")));
    EXPECT_EQ(rows[4].second, utf8("https://h.example.com/a b.glb"));
    EXPECT_EQ(rows[5], std::make_pair(utf8("Content index (0-based)"), utf8("2")));
    EXPECT_EQ(rows[6], std::make_pair(utf8("Triangles"), utf8("1000")));
    EXPECT_EQ(rows[7], std::make_pair(utf8("Tile metadata (raw)"), utf8("{}")));
    EXPECT_EQ(rows[8], std::make_pair(utf8("Content metadata (raw)"), utf8(R"({"k":1})")));
}

TEST(TileSelectionGeometry, FeatureProperties)
{
    const PlacedModel model = pickedModel();
    EXPECT_TRUE(tileFeatureProperties(model, 3).empty());
    EXPECT_TRUE(tileFeatureProperties(model, 30).empty());
    EXPECT_EQ(tileFeatureProperties(model, 21), (Rows{{utf8("Feature at click"), utf8("No feature (null ID)")}}));
    const Rows rows = tileFeatureProperties(model, 7);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0], std::make_pair(utf8("Feature ID at click"), utf8("2")));
    EXPECT_EQ(rows[1], std::make_pair(utf8("Feature set"), utf8("buildings")));
    EXPECT_EQ(rows[2], std::make_pair(utf8("Source node / primitive"), utf8("4 / 2")));
    EXPECT_EQ(rows[3], std::make_pair(utf8("Metadata class"), utf8("building")));
    // Key order of the JSON object; arrays compact, objects and null empty.
    EXPECT_EQ(rows[4], std::make_pair(utf8("Attribute: extra"), QString()));
    EXPECT_EQ(rows[5], std::make_pair(utf8("Attribute: height"), utf8("12.5")));
    EXPECT_EQ(rows[6], std::make_pair(utf8("Attribute: name"), utf8("C")));
    EXPECT_EQ(rows[7], std::make_pair(utf8("Attribute: none"), QString()));
    EXPECT_EQ(rows[8], std::make_pair(utf8("Attribute: tags"), utf8(R"([1,"x"])")));
    // No table; an id past the table's rows.
    const Rows plain = tileFeatureProperties(model, 28);
    ASSERT_EQ(plain.size(), 4);
    EXPECT_EQ(plain[3], std::make_pair(utf8("Feature attributes"), utf8("No property table")));
    EXPECT_EQ(tileFeatureProperties(model, 24).back(), std::make_pair(utf8("Feature attributes"), utf8("No property table")));
    EXPECT_EQ(tileMetadataText(QJsonValue(true)), utf8("true"));
    EXPECT_EQ(tileMetadataText(QJsonValue(3.0)), utf8("3"));
}

TEST(TileSelectionGeometry, Highlighting)
{
    const PlacedModel model = pickedModel();
    // Feature 2: triangles at 6 and 9 merge, 12 (feature 1) splits, then 15 and 18 merge across records.
    TileSelectionGeometry picked = tileSelectionGeometry(model, 0, 6);
    EXPECT_EQ(picked.label, utf8("Feature"));
    EXPECT_EQ(picked.vertexRanges, (Ranges{{6, 12}, {15, 21}}));
    picked = tileSelectionGeometry(model, 0, 12);
    EXPECT_EQ(picked.vertexRanges, (Ranges{{12, 15}}));
    // Null id.
    picked = tileSelectionGeometry(model, 0, 22);
    EXPECT_EQ(picked.label, utf8("No feature (null ID)"));
    EXPECT_TRUE(picked.vertexRanges.empty());
    // Mixed ids (5, 5, 7) when highlighting 5.
    picked = tileSelectionGeometry(model, 0, 24);
    EXPECT_EQ(picked.label, utf8("Feature inspection only (mixed-ID triangles)"));
    EXPECT_TRUE(picked.vertexRanges.empty());
    // No vertex, a vertex outside every record or outside the content: the whole content.
    for (std::optional<std::uint64_t> vertex : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(2),
                                                std::optional<std::uint64_t>(33)}) {
        picked = tileSelectionGeometry(model, 0, vertex);
        EXPECT_EQ(picked.label, utf8("Tile content"));
        EXPECT_EQ(picked.vertexRanges, (Ranges{{6, 30}}));
    }
    // A record reaching past the content range takes no part: feature 3 lies at 27..30, inside.
    picked = tileSelectionGeometry(model, 0, 28);
    EXPECT_EQ(picked.vertexRanges, (Ranges{{27, 30}}));
    // Range index past the end, or a range past the vertices.
    picked = tileSelectionGeometry(model, 1, 6);
    EXPECT_EQ(picked.label, utf8("Tile content"));
    EXPECT_TRUE(picked.vertexRanges.empty());
    PlacedModel overlong = model;
    overlong.tileContents[0].vertexCount = 31;
    EXPECT_TRUE(tileSelectionGeometry(overlong, 0, {}).vertexRanges.empty());
    overlong.tileContents[0].vertexCount = 0;
    EXPECT_TRUE(tileSelectionGeometry(overlong, 0, {}).vertexRanges.empty());
}
