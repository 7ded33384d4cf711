#include "viewer3d/tiles/TileLodIndex.h"

#include "tests/viewer3d/NotCancelled.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "viewer3d/tiles/TilesetReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Qt::StringLiterals;

namespace {

using Vantrel3DTest::notCancelled;

TilesetTile makeTile(std::int32_t parent, std::vector<std::uint64_t> children, const QString& version = u"1.0"_s)
{
    TilesetTile tile;
    tile.parent = parent;
    tile.children = std::move(children);
    tile.refine = u"REPLACE"_s;
    tile.manifestVersion = version;
    tile.geometricError = 10.0;
    tile.boundingVolume = {TileVolumeSphere, {0, 0, 0, 1}};
    return tile;
}

TilesetContent content(const QString& status, std::int32_t externalRoot = -1)
{
    TilesetContent c;
    c.status = status;
    c.externalRoot = externalRoot;
    return c;
}

std::string failure(const Tileset& tileset)
{
    try {
        (void)buildTileLodIndex(tileset, notCancelled);
        return {};
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

} // namespace

TEST(TileLodIndexTest, ErrorScalingFollowsTheManifestVersion)
{
    for (const QString& version : {u"1.0"_s, u"1.1"_s}) {
        Tileset tileset;
        tileset.tiles.push_back(makeTile(-1, {}, version));
        tileset.tiles[0].world = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
        const TileLodIndex index = buildTileLodIndex(tileset, notCancelled);
        EXPECT_DOUBLE_EQ(index.nodes[0].error, version == u"1.1"_s ? 20.0 : 10.0);
        EXPECT_DOUBLE_EQ(index.nodes[0].radius, 2.0 + 1e-7);
        EXPECT_FALSE(index.nodes[0].additive);
    }
}

TEST(TileLodIndexTest, ContentFlagsAndZeroRadius)
{
    Tileset tileset;
    tileset.tiles = {makeTile(-1, {1, 2}), makeTile(0, {}), makeTile(0, {})};
    tileset.tiles[0].boundingVolume = {TileVolumeSphere, {0, 0, 0, 0}};
    tileset.tiles[0].refine = u"ADD"_s;
    tileset.tiles[0].contents = {content(u"Tileset"_s, 1)};
    tileset.tiles[1].contents = {content(u"Missing"_s)};
    tileset.tiles[2].requestVolume = TileBoundingVolume{TileVolumeSphere, {0, 0, 0, 5}};
    const TileLodIndex index = buildTileLodIndex(tileset, notCancelled);
    ASSERT_EQ(index.nodes.size(), 3u);
    EXPECT_FALSE(index.nodes[0].hasContent);
    EXPECT_TRUE(index.nodes[0].additive);
    EXPECT_DOUBLE_EQ(index.nodes[0].radius, 1e-7);
    EXPECT_TRUE(index.nodes[1].hasContent);
    EXPECT_FALSE(index.nodes[2].hasContent);
    EXPECT_TRUE(index.nodes[2].requestVolume.has_value());
    EXPECT_EQ(index.nodes[0].children, (std::vector<std::uint64_t>{1, 2}));
}

TEST(TileLodIndexTest, RefusesBrokenTrees)
{
    struct Case {
        const char* name;
        std::function<void(Tileset&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"no tiles", [](Tileset& t) { t.tiles.clear(); }, "LOD requires 1..10000 tiles"},
        {"unknown version", [](Tileset& t) { t.tiles[1].manifestVersion = u"2.0"_s; }, "Unknown tile version"},
        {"non-finite world", [](Tileset& t) { t.tiles[1].world[12] = NAN; }, "Invalid tile transform"},
        {"projective world", [](Tileset& t) { t.tiles[1].world[3] = 0.5; }, "Non-affine tile transform"},
        {"scale overflow", [](Tileset& t) { t.tiles[1].world[0] = 1.7e308; t.tiles[1].world[4] = 1.7e308; }, "Transform scale overflow"},
        {"negative error", [](Tileset& t) { t.tiles[1].geometricError = -1; }, "Invalid geometric error"},
        {"error overflow", [](Tileset& t) { t.tiles[1].manifestVersion = u"1.1"_s; t.tiles[1].geometricError = 1e308; t.tiles[1].world[0] = 1e10; }, "Geometric error overflow"},
        {"bad refine", [](Tileset& t) { t.tiles[1].refine = u"add"_s; }, "Invalid refinement"},
        {"duplicate child", [](Tileset& t) { t.tiles[0].children = {1, 1}; }, "Invalid tile hierarchy"},
        {"child before parent", [](Tileset& t) { t.tiles[1].children = {0}; }, "Invalid tile hierarchy"},
        {"child of another parent", [](Tileset& t) { t.tiles[2].parent = 1; }, "Invalid tile hierarchy"},
        {"unresolved", [](Tileset& t) { t.tiles[2].contents = {TilesetContent{}}; }, "Resolve content references before LOD indexing"},
        {"root with parent", [](Tileset& t) { t.tiles[0].parent = 0; }, "Invalid root"},
        {"disconnected", [](Tileset& t) { t.tiles[0].children = {1}; }, "Disconnected tile"},
        {"bad volume", [](Tileset& t) { t.tiles[2].boundingVolume.values = {0, 0, 0}; }, "Invalid volume size"},
    };
    for (const Case& c : cases) {
        Tileset tileset;
        tileset.tiles = {makeTile(-1, {1, 2}), makeTile(0, {}), makeTile(0, {})};
        c.edit(tileset);
        EXPECT_EQ(failure(tileset), c.message) << c.name;
    }
    std::atomic<bool> cancel{true};
    Tileset one;
    one.tiles = {makeTile(-1, {})};
    try {
        (void)buildTileLodIndex(one, cancel);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Tile LOD indexing cancelled");
    }
}

TEST(TileLodIndexTest, ReadTilesetAloneIsNotResolved)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"tileset.json"_s);
    TilesetTestFiles::writeFile(path, TilesetTestFiles::manifest("1.0", TilesetTestFiles::tile(R"("refine":"ADD","content":{"uri":"a.glb"})")));
    EXPECT_EQ(failure(readTileset(path, notCancelled)), "Resolve content references before LOD indexing");
}
