#include "viewer3d/tiles/TileSelectionGeometry.h"

#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/scene/TileMetadataText.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Vantrel3D;

namespace {

using Rows = QList<std::pair<QString, QString>>;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

QString s(const char* text)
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
    r.label = s("buildings");
    r.featureIds = std::move(ids);
    r.propertyTable = std::move(table);
    r.nullFeatureId = null;
    return r;
}

// One content of 24 vertices at 6..30 with two records sharing a table.
PlacedModel pickedModel()
{
    auto table = std::make_shared<GltfPropertyTable>();
    table->className = s("building");
    table->rows = {QJsonObject{{s("name"), s("A")}}, QJsonObject{},
                   QJsonObject{{s("name"), s("C")}, {s("height"), 12.5}, {s("tags"), QJsonArray{1, s("x")}},
                               {s("extra"), QJsonObject{{s("k"), 1}}}, {s("none"), QJsonValue()}}};
    PlacedModel model;
    model.vertices.resize(36);
    // Triangles: 2 2 2 | 2 2 2 | 1 1 1 | 2 2 2  and  2 2 2 | 9 9 9 (null 9)
    model.featureRecords.push_back(record(6, {2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2}, table));
    model.featureRecords.push_back(record(18, {2, 2, 2, 9, 9, 9, 5, 5, 7}, table, 9));
    model.featureRecords.push_back(record(27, {3, 3, 3}));
    TileContentRange range;
    range.instanceId = s(R"(["t","0","0"])");
    range.firstVertex = 6;
    range.vertexCount = 24;
    model.tileContents.push_back(range);
    return model;
}

} // namespace

TEST(TileSelectionGeometry, ContentProperties)
{
    TileContentRange range;
    range.instanceId = s(R"(["/t.json","0/1","2"])");
    range.manifest = s("/t.json");
    range.tile = s("root/1");
    range.contentUrl = QUrl(s("https://h.example.com/a%20b.glb"));
    range.contentIndex = 2;
    range.vertexCount = 3000;
    range.contentMetadata = QJsonObject{{s("k"), 1}};
    const Rows rows = tileContentProperties(range);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0], std::make_pair(s("Selection scope"), s("Tile content (not an individual building feature)")));
    EXPECT_EQ(rows[4].second, s("https://h.example.com/a b.glb"));
    EXPECT_EQ(rows[5], std::make_pair(s("Content index (0-based)"), s("2")));
    EXPECT_EQ(rows[6], std::make_pair(s("Triangles"), s("1000")));
    EXPECT_EQ(rows[7], std::make_pair(s("Tile metadata (raw)"), s("{}")));
    EXPECT_EQ(rows[8], std::make_pair(s("Content metadata (raw)"), s(R"({"k":1})")));
}

TEST(TileSelectionGeometry, FeatureProperties)
{
    const PlacedModel model = pickedModel();
    EXPECT_TRUE(tileFeatureProperties(model, 3).empty());
    EXPECT_TRUE(tileFeatureProperties(model, 30).empty());
    EXPECT_EQ(tileFeatureProperties(model, 21), (Rows{{s("Feature at click"), s("No feature (null ID)")}}));
    const Rows rows = tileFeatureProperties(model, 7);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[0], std::make_pair(s("Feature ID at click"), s("2")));
    EXPECT_EQ(rows[1], std::make_pair(s("Feature set"), s("buildings")));
    EXPECT_EQ(rows[2], std::make_pair(s("Source node / primitive"), s("4 / 2")));
    EXPECT_EQ(rows[3], std::make_pair(s("Metadata class"), s("building")));
    // Key order of the JSON object; arrays compact, objects and null empty.
    EXPECT_EQ(rows[4], std::make_pair(s("Attribute: extra"), QString()));
    EXPECT_EQ(rows[5], std::make_pair(s("Attribute: height"), s("12.5")));
    EXPECT_EQ(rows[6], std::make_pair(s("Attribute: name"), s("C")));
    EXPECT_EQ(rows[7], std::make_pair(s("Attribute: none"), QString()));
    EXPECT_EQ(rows[8], std::make_pair(s("Attribute: tags"), s(R"([1,"x"])")));
    // No table; an id past the table's rows.
    const Rows plain = tileFeatureProperties(model, 28);
    ASSERT_EQ(plain.size(), 4);
    EXPECT_EQ(plain[3], std::make_pair(s("Feature attributes"), s("No property table")));
    EXPECT_EQ(tileFeatureProperties(model, 24).back(), std::make_pair(s("Feature attributes"), s("No property table")));
    EXPECT_EQ(tileMetadataText(QJsonValue(true)), s("true"));
    EXPECT_EQ(tileMetadataText(QJsonValue(3.0)), s("3"));
}

TEST(TileSelectionGeometry, Highlighting)
{
    const PlacedModel model = pickedModel();
    // Feature 2: triangles at 6 and 9 merge, 12 (feature 1) splits, then 15 and 18 merge across records.
    TileSelectionGeometry picked = tileSelectionGeometry(model, 0, 6);
    EXPECT_EQ(picked.label, s("Feature"));
    EXPECT_EQ(picked.vertexRanges, (Ranges{{6, 12}, {15, 21}}));
    picked = tileSelectionGeometry(model, 0, 12);
    EXPECT_EQ(picked.vertexRanges, (Ranges{{12, 15}}));
    // Null id.
    picked = tileSelectionGeometry(model, 0, 22);
    EXPECT_EQ(picked.label, s("No feature (null ID)"));
    EXPECT_TRUE(picked.vertexRanges.empty());
    // Mixed ids (5, 5, 7) when highlighting 5.
    picked = tileSelectionGeometry(model, 0, 24);
    EXPECT_EQ(picked.label, s("Feature inspection only (mixed-ID triangles)"));
    EXPECT_TRUE(picked.vertexRanges.empty());
    // No vertex, a vertex outside every record or outside the content: the whole content.
    for (std::optional<std::uint64_t> vertex : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(2),
                                                std::optional<std::uint64_t>(33)}) {
        picked = tileSelectionGeometry(model, 0, vertex);
        EXPECT_EQ(picked.label, s("Tile content"));
        EXPECT_EQ(picked.vertexRanges, (Ranges{{6, 30}}));
    }
    // A record reaching past the content range takes no part: feature 3 lies at 27..30, inside.
    picked = tileSelectionGeometry(model, 0, 28);
    EXPECT_EQ(picked.vertexRanges, (Ranges{{27, 30}}));
    // Range index past the end, or a range past the vertices.
    picked = tileSelectionGeometry(model, 1, 6);
    EXPECT_EQ(picked.label, s("Tile content"));
    EXPECT_TRUE(picked.vertexRanges.empty());
    PlacedModel overlong = model;
    overlong.tileContents[0].vertexCount = 31;
    EXPECT_TRUE(tileSelectionGeometry(overlong, 0, {}).vertexRanges.empty());
    overlong.tileContents[0].vertexCount = 0;
    EXPECT_TRUE(tileSelectionGeometry(overlong, 0, {}).vertexRanges.empty());
}
