#include "viewer3d/tiles/TilesetReader.h"

#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Vantrel3D::TilesetJson;
using TilesetTestFiles::manifest;
using TilesetTestFiles::tile;
using TilesetTestFiles::writeFile;
using namespace Qt::StringLiterals;

namespace {

class TilesetReaderTest : public ::testing::Test {
protected:
    QTemporaryDir folder;

    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("tileset.json"))
    {
        const QString path = folder.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Empty text when the manifest is read, else the failure message.
    std::string outcome(const QByteArray& bytes)
    {
        const std::atomic<bool> cancel{false};
        try {
            (void)readTileset(write(bytes), cancel);
            return {};
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }
};

QByteArray add(const QByteArray& extra = {})
{
    return tile(R"("refine":"ADD")" + (extra.isEmpty() ? QByteArray() : "," + extra));
}

QByteArray chain(int levels)
{
    QByteArray text = tile();
    for (int i = 1; i < levels; ++i)
        text = tile(R"("children":[)" + text + "]");
    // The root needs its refinement; the rest inherit it.
    text.insert(1, R"("refine":"REPLACE",)");
    return text;
}

} // namespace

TEST_F(TilesetReaderTest, RefusesAndAcceptsManifestEdgeCases)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::string message;
    };
    const Case cases[] = {
        {"empty file", "", "Tileset must be 1 byte to 16 MiB"},
        {"json array", "[]", "Invalid tileset JSON: no error occurred"},
        {"not json", "{", "Invalid tileset JSON: unterminated object"},
        {"empty extension members", manifest("1.0", add(), R"("extensions":{},"extensionsUsed":[],"extensionsRequired":[])"), ""},
        {"extension used", manifest("1.0", add(), R"("extensionsUsed":["X"])"), "extensionsUsed: extensions are not supported yet"},
        {"extension required", manifest("1.0", add(), R"("extensionsRequired":{})"), "extensionsRequired: extensions are not supported yet"},
        {"manifest extension", manifest("1.0", add(), R"("extensions":{"X":{}})"), "tileset: extensions are not supported yet"},
        {"asset extension", R"({"asset":{"version":"1.0","extensions":{"X":1}},"geometricError":1,"root":)" + add() + "}", "asset: extensions are not supported yet"},
        {"missing asset", R"({"geometricError":1,"root":)" + add() + "}", "asset: expected object"},
        {"other version", manifest("2.0", add()), "Supported tileset versions: 1.0, 1.1 and bounded Verezodo 0.0 profile"},
        {"numeric version", R"({"asset":{"version":1.0},"geometricError":1,"root":)" + add() + "}", "Supported tileset versions: 1.0, 1.1 and bounded Verezodo 0.0 profile"},
        {"up axis Z", R"({"asset":{"version":"1.0","gltfUpAxis":"Z"},"geometricError":1,"root":)" + add() + "}", "Only glTF Y-up is supported"},
        {"up axis Y", R"({"asset":{"version":"1.1","gltfUpAxis":"Y"},"geometricError":1,"root":)" + add() + "}", ""},
        {"error text", R"({"asset":{"version":"1.0"},"geometricError":"1","root":)" + add() + "}", "tileset.geometricError: expected finite number"},
        {"negative error", R"({"asset":{"version":"1.0"},"geometricError":-1,"root":)" + add() + "}", "Negative tileset geometricError"},
        {"missing root", R"({"asset":{"version":"1.0"},"geometricError":1})", "root: expected object"},
        {"root without refine", manifest("1.0", tile()), "root: root refine required; expected ADD or REPLACE"},
        {"refine not text", manifest("1.0", tile(R"("refine":1)")), "root: invalid refine"},
        {"lower-case add", manifest("1.0", add(R"("children":[)" + tile() + "," + tile(R"("refine":"add")") + "]")), "root/1: root refine required; expected ADD or REPLACE"},
        {"implicit tiling", manifest("1.1", add(R"("implicitTiling":{})")), "root: implicit tiling is not supported yet"},
        {"tile extension", manifest("1.1", add(R"("extensions":{"X":{}})")), "root: extensions are not supported yet"},
        {"negative tile error", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"sphere":[0,0,0,1]},"geometricError":-2})"), "root: negative geometricError"},
        {"missing tile error", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"sphere":[0,0,0,1]}})"), "root.geometricError: expected finite number"},
        {"affine 1.0000001", manifest("1.0", add(R"("transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1.0000001])")), "root: transform must be affine"},
        {"transform length", manifest("1.0", add(R"("transform":[1,0,0])")), "root.transform: invalid array length"},
        {"transform overflow", manifest("1.0", add(R"("transform":[1e300,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"children":[)" + tile(R"("transform":[1e300,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1])") + "]")), "Composed transform overflow"},
        {"url in 1.0", manifest("1.0", add(R"("content":{"url":"a.b3dm"})")), ""},
        {"url in 1.1", manifest("1.1", add(R"("content":{"url":"a.glb"})")), "root: missing content URI"},
        {"uri and url", manifest("1.0", add(R"("content":{"uri":"a.glb","url":"a.glb"})")), "root: ambiguous content URI"},
        {"blank uri", manifest("1.0", add(R"("content":{"uri":"  "})")), "root: missing content URI"},
        {"uri not text", manifest("1.0", add(R"("content":{"uri":3})")), "root: missing content URI"},
        {"invalid uri", manifest("1.0", add(R"("content":{"uri":"a%zz.glb"})")), "root: invalid content URI"},
        {"data url", manifest("1.0", add(R"("content":{"uri":"data:model/gltf-binary;base64,AAAA"})")), "root: unsupported URI scheme"},
        {"ftp url", manifest("1.0", add(R"("content":{"uri":"ftp://host/a.glb"})")), "root: unsupported URI scheme"},
        {"content not object", manifest("1.0", add(R"("content":"a.glb")")), "root.content: expected object"},
        {"content extension", manifest("1.0", add(R"("content":{"uri":"a.glb","extensions":{"X":{}}})")), "root.content: extensions are not supported yet"},
        {"content bounds", manifest("1.0", add(R"("content":{"uri":"a.glb","boundingVolume":{"box":[0]}})")), "root.content.boundingVolume: invalid array length"},
        {"content metadata", manifest("1.0", add(R"("content":{"uri":"a.glb","metadata":[]})")), "root.content.metadata: expected object"},
        {"content and contents", manifest("1.1", add(R"("content":{"uri":"a.glb"},"contents":[{"uri":"b.glb"}])")), "root: content and contents are mutually exclusive"},
        {"contents in 1.0", manifest("1.0", add(R"("contents":[{"uri":"a.glb"}])")), "root: contents requires 1.1 and a nonempty array"},
        {"empty contents in 1.1", manifest("1.1", add(R"("contents":[])")), "root: contents requires 1.1 and a nonempty array"},
        {"contents in 1.1", manifest("1.1", add(R"("contents":[{"uri":"a.glb"},{"uri":"b.glb"}])")), ""},
        {"children not array", manifest("1.0", add(R"("children":{})")), "root: children must be an array"},
        {"tile metadata", manifest("1.0", add(R"("metadata":1)")), "root.metadata: expected object"},
        {"antimeridian region", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"region":[3.0,-0.5,-3.0,0.5,0,100]},"geometricError":1})"), ""},
        {"south above north", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"region":[0,0.6,1,0.5,0,100]},"geometricError":1})"), "root.boundingVolume: invalid geographic region"},
        {"heights swapped", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"region":[0,0,1,0.5,100,0]},"geometricError":1})"), "root.boundingVolume: invalid geographic region"},
        {"radius 0", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"sphere":[0,0,0,0]},"geometricError":1})"), ""},
        {"negative radius of third child", manifest("1.0", add(R"("children":[)" + tile() + "," + tile() + R"(,{"boundingVolume":{"sphere":[0,0,0,-1]},"geometricError":1}])")), "root/2.boundingVolume: negative radius"},
        {"two volume kinds", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"sphere":[0,0,0,1],"box":[0,0,0,1,0,0,0,1,0,0,0,1]},"geometricError":1})"), "root.boundingVolume: specify exactly one box, sphere or region"},
        {"missing volume", manifest("1.0", R"({"refine":"ADD","geometricError":1})"), "root.boundingVolume: expected object"},
        {"non-finite text number", manifest("1.0", R"({"refine":"ADD","boundingVolume":{"sphere":[0,0,"x",1]},"geometricError":1})"), "root.boundingVolume: expected finite number"},
        {"request volume", manifest("1.0", add(R"("viewerRequestVolume":{"box":[]})")), "root.viewerRequestVolume: invalid array length"},
        {"legacy", R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":1,"root":{"boundingVolume":{"sphere":[0,0,0,1]},"geometricError":1,"refine":"ADD","content":{"url":"a.b3dm"},"children":[]}})", ""},
        {"legacy extra manifest key", R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":1,"extras":{},"root":)" + add() + "}", "Unsupported field in legacy Verezodo manifest: extras"},
        {"legacy asset key", R"({"asset":{"version":"0.0","gltfUpAxis":"Y","generator":"x"},"geometricError":1,"root":)" + add() + "}", "Unsupported field in legacy Verezodo manifest: generator"},
        {"legacy without up axis", R"({"asset":{"version":"0.0"},"geometricError":1,"root":)" + add() + "}", "Legacy Verezodo manifest requires gltfUpAxis Y"},
        {"legacy tile key", R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":1,"root":)" + add(R"("transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1])") + "}", "Unsupported field in legacy Verezodo manifest: transform"},
        {"legacy box", R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":1,"root":{"refine":"ADD","boundingVolume":{},"geometricError":1}})", "Legacy Verezodo requires ECEF sphere bounds"},
        {"legacy region key", R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":1,"root":{"refine":"ADD","boundingVolume":{"region":[0,0,1,1,0,1]},"geometricError":1}})", "Unsupported field in legacy Verezodo manifest: region"},
        {"legacy uri", R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":1,"root":)" + add(R"("content":{"uri":"a.b3dm"})") + "}", "Unsupported field in legacy Verezodo manifest: uri"},
        {"65 levels", manifest("1.0", chain(65)), ""},
        {"66 levels", manifest("1.0", chain(66)), "Tileset exceeds depth 64 or 10000 tiles"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.text), c.message) << c.name;
}

TEST_F(TilesetReaderTest, ManifestSizeAndCountLimits)
{
    // Exactly 16 MiB padded with whitespace is read; one more byte is refused.
    QByteArray text = manifest("1.0", add());
    text += QByteArray(16777216 - text.size(), ' ');
    EXPECT_EQ(outcome(text), "");
    text += ' ';
    EXPECT_EQ(outcome(text), "Tileset must be 1 byte to 16 MiB");

    auto children = [](int count) {
        QByteArray list;
        for (int i = 0; i < count; ++i)
            list += (i ? "," : "") + tile();
        return manifest("1.0", add(R"("children":[)" + list + "]"));
    };
    EXPECT_EQ(outcome(children(9999)), "");
    EXPECT_EQ(outcome(children(10000)), "Tileset exceeds depth 64 or 10000 tiles");

    auto contents = [](int count) {
        QByteArray list;
        for (int i = 0; i < count; ++i)
            list += (i ? "," : "") + QByteArray(R"({"uri":"a.glb"})");
        return manifest("1.1", add(R"("contents":[)" + list + "]"));
    };
    EXPECT_EQ(outcome(contents(10000)), "");
    EXPECT_EQ(outcome(contents(10001)), "Tileset exceeds 10000 content references");
}

TEST_F(TilesetReaderTest, MissingFileAndCancellation)
{
    std::atomic<bool> cancel{false};
    try {
        (void)readTileset(folder.filePath(QStringLiteral("absent.json")), cancel);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot open tileset JSON");
    }
    cancel = true;
    try {
        (void)readTileset(write(manifest("1.0", add())), cancel);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Tileset loading cancelled");
    }
}

TEST_F(TilesetReaderTest, TreeOrderTransformsAndContents)
{
    const QByteArray translate = R"("transform":[1,0,0,0,0,1,0,0,0,0,1,0,10,20,30,1])";
    const QByteArray scale = R"("transform":[2,0,0,0,0,2,0,0,0,0,2,0,1,1,1,1])";
    // root -> (a -> (a0, a1), b -> (b0))
    const QByteArray a = tile(scale + R"(,"refine":"ADD","children":[)" + tile(translate + R"(,"content":{"uri":"sub/a0.glb"})") + "," + tile() + "]");
    const QByteArray b = tile(R"("extras":[1,2],"metadata":{"k":1},"children":[)" + tile(R"("content":{"uri":"https://example.com/t/b0.glb?x=1"})") + "]");
    const QString path = write(manifest("1.0", tile(translate + R"(,"refine":"REPLACE","children":[)" + a + "," + b + "]")));
    const std::atomic<bool> cancel{false};
    const Tileset tileset = readTileset(QDir(folder.path()).relativeFilePath(path).prepend(folder.path() + u"/"_s), cancel);

    EXPECT_EQ(tileset.path, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(tileset.version, u"1.0"_s);
    EXPECT_EQ(tileset.geometricError, 10.0);
    ASSERT_EQ(tileset.stamps.size(), 1u);
    EXPECT_EQ(tileset.stamps[0].absolutePath, QFileInfo(path).absoluteFilePath());
    ASSERT_EQ(tileset.tiles.size(), 6u);
    const QStringList paths{u"root"_s, u"root/0"_s, u"root/0/0"_s, u"root/0/1"_s, u"root/1"_s, u"root/1/0"_s};
    const std::vector<int> parents{-1, 0, 1, 1, 0, 4};
    const QStringList refines{u"REPLACE"_s, u"ADD"_s, u"ADD"_s, u"ADD"_s, u"REPLACE"_s, u"REPLACE"_s};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(tileset.tiles[i].path, paths[i]);
        EXPECT_EQ(tileset.tiles[i].parent, parents[i]);
        EXPECT_EQ(tileset.tiles[i].refine, refines[i]);
        EXPECT_EQ(tileset.tiles[i].manifest, tileset.path);
        EXPECT_EQ(tileset.tiles[i].manifestVersion, u"1.0"_s);
    }
    EXPECT_EQ(tileset.tiles[0].children, (std::vector<std::uint64_t>{1, 4}));
    EXPECT_EQ(tileset.tiles[1].children, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(tileset.tiles[4].children, (std::vector<std::uint64_t>{5}));

    // world(root/0/0) = T(10,20,30) x S(2)+T(1,1,1) x T(10,20,30)
    for (std::size_t i = 1; i < 6; ++i) {
        const TilesetTile& t = tileset.tiles[i];
        EXPECT_EQ(t.world, composeTransform(tileset.tiles[t.parent].world, t.transform));
    }
    const TileMatrix& w = tileset.tiles[2].world;
    EXPECT_DOUBLE_EQ(w[0], 2.0);
    EXPECT_DOUBLE_EQ(w[12], 10 + 1 + 2 * 10);
    EXPECT_DOUBLE_EQ(w[13], 20 + 1 + 2 * 20);
    EXPECT_DOUBLE_EQ(w[14], 30 + 1 + 2 * 30);

    const TilesetContent& local = tileset.tiles[2].contents.at(0);
    EXPECT_EQ(local.uri, u"sub/a0.glb"_s);
    EXPECT_EQ(local.url, QUrl::fromLocalFile(folder.filePath(u"sub/a0.glb"_s)));
    EXPECT_EQ(local.status, u"Unresolved"_s);
    EXPECT_TRUE(local.detail.isEmpty());
    EXPECT_EQ(local.externalRoot, -1);
    const TilesetContent& remote = tileset.tiles[5].contents.at(0);
    EXPECT_EQ(remote.url, QUrl(u"https://example.com/t/b0.glb?x=1"_s));
    EXPECT_EQ(tileset.tiles[4].extras.toArray().size(), 2);
    EXPECT_EQ(tileset.tiles[4].metadata.value(u"k"_s).toInt(), 1);
    EXPECT_TRUE(tileset.tiles[3].extras.isUndefined());
    EXPECT_TRUE(tileset.tiles[3].contents.empty());
}

TEST_F(TilesetReaderTest, LegacyManifestReadsAsVersionZero)
{
    const QString path = write(R"({"asset":{"version":"0.0","gltfUpAxis":"Y"},"geometricError":5,"root":{"boundingVolume":{"sphere":[6378137,0,0,50]},"geometricError":2,"refine":"REPLACE","content":{"url":"tiles/0.b3dm"},"children":[{"boundingVolume":{"sphere":[6378137,0,0,10]},"geometricError":0}]}})");
    const std::atomic<bool> cancel{false};
    const Tileset tileset = readTileset(path, cancel);
    EXPECT_EQ(tileset.version, u"0.0"_s);
    ASSERT_EQ(tileset.tiles.size(), 2u);
    EXPECT_EQ(tileset.tiles[1].refine, u"REPLACE"_s);
    EXPECT_EQ(tileset.tiles[0].contents.at(0).url, QUrl::fromLocalFile(folder.filePath(u"tiles/0.b3dm"_s)));
    EXPECT_EQ(tileset.tiles[0].boundingVolume.kind, TileVolumeSphere);
}

TEST_F(TilesetReaderTest, FileChangedDuringReadingIsRefused)
{
    const QString path = write(manifest("1.0", add()));
    setTilesetReadHookForTesting([](const QString& manifestPath) {
        QFile file(manifestPath);
        if (file.open(QIODevice::Append))
            file.write("   ");
    });
    const std::atomic<bool> cancel{false};
    std::string message;
    try {
        (void)readTileset(path, cancel);
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    setTilesetReadHookForTesting({});
    EXPECT_EQ(message, "Tileset changed during reading");
    EXPECT_NO_THROW((void)readTileset(path, cancel));
}
