#include "viewer3d/tiles/LocalTilesetResolver.h"

#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;
using namespace Vantrel3D::TilesetJson;
using namespace Qt::StringLiterals;
using TilesetTestFiles::manifest;
using TilesetTestFiles::tile;
using TilesetTestFiles::writeFile;

namespace {

class LocalTilesetResolverTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    const std::atomic<bool> cancel{false};

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
        return path;
    }

    std::string failure(const QString& path)
    {
        try {
            (void)resolveLocalTileset(path, cancel);
            return {};
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }
};

QByteArray withContent(const QByteArray& uri, const QByteArray& extra = {})
{
    return tile(R"("refine":"REPLACE","content":{"uri":")" + uri + R"("})" + (extra.isEmpty() ? "" : "," + extra));
}

// An external manifest of three tiles (root and two children), scaled by 2.
QByteArray threeTiles()
{
    return manifest("1.1", tile(R"("refine":"ADD","transform":[2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1],"children":[)" + tile()
                                   + "," + tile(R"("content":{"uri":"leaf.glb"})") + "]"));
}

} // namespace

TEST_F(LocalTilesetResolverTest, ExternalManifestIsGraftedUnderItsTile)
{
    write(u"ext/tileset.json"_s, threeTiles());
    write(u"ext/leaf.glb"_s, "glTF\x02\0\0\0");
    const QString root = write(u"tileset.json"_s,
                               manifest("1.0", withContent("ext/tileset.json",
                                                           R"("transform":[1,0,0,0,0,1,0,0,0,0,1,0,10,0,0,1],"children":[)"
                                                               + tile() + "]")));
    const Tileset tileset = resolveLocalTileset(root, cancel);
    ASSERT_EQ(tileset.tiles.size(), 5u);
    EXPECT_EQ(tileset.version, u"1.0"_s);
    EXPECT_EQ(tileset.tiles[0].children, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(tileset.tiles[2].parent, 0);
    EXPECT_EQ(tileset.tiles[2].children, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(tileset.tiles[3].parent, 2);
    EXPECT_EQ(tileset.tiles[2].path, u"root"_s);
    EXPECT_EQ(tileset.tiles[2].manifestVersion, u"1.1"_s);
    EXPECT_EQ(tileset.tiles[2].manifest, QFileInfo(folder.filePath(u"ext/tileset.json"_s)).canonicalFilePath());
    const TilesetContent& external = tileset.tiles[0].contents.at(0);
    EXPECT_EQ(external.status, u"Tileset"_s);
    EXPECT_EQ(external.detail, u"External hierarchy loaded"_s);
    EXPECT_EQ(external.externalRoot, 2);
    EXPECT_EQ(tileset.tiles[4].contents.at(0).status, u"GLB"_s);
    // The root transform reaches the external tiles.
    EXPECT_EQ(tileset.tiles[2].world, composeTransform(tileset.tiles[0].world, tileset.tiles[2].transform));
    EXPECT_DOUBLE_EQ(tileset.tiles[4].world[12], 10.0);
    EXPECT_DOUBLE_EQ(tileset.tiles[4].world[0], 2.0);
    ASSERT_EQ(tileset.stamps.size(), 2u);
    EXPECT_EQ(tileset.stamps[0].canonicalPath, QFileInfo(root).canonicalFilePath());
    EXPECT_EQ(tileset.stamps[1].canonicalPath, tileset.tiles[2].manifest);
}

TEST_F(LocalTilesetResolverTest, CyclesRepeatsAndNesting)
{
    const QString self = write(u"self.json"_s, manifest("1.0", withContent("self.json")));
    EXPECT_EQ(failure(self), "External tileset cycle: " + QFileInfo(self).canonicalFilePath().toStdString());

    // A symbolic link to the root is the same canonical manifest.
    const QString looped = write(u"looped.json"_s, manifest("1.0", withContent("link.json")));
    ASSERT_TRUE(QFile::link(looped, folder.filePath(u"link.json"_s)));
    EXPECT_EQ(failure(looped), "External tileset cycle: " + QFileInfo(looped).canonicalFilePath().toStdString());

    write(u"shared.json"_s, threeTiles());
    write(u"leaf.glb"_s, "glTF");
    const QString twice = write(u"twice.json"_s,
                                manifest("1.0", tile(R"("refine":"ADD","children":[)" + withContent("shared.json") + ","
                                                     + withContent("shared.json") + "]")));
    const Tileset both = resolveLocalTileset(twice, cancel);
    EXPECT_EQ(both.tiles.size(), 3u + 6u);
    EXPECT_EQ(both.stamps.size(), 3u);
    EXPECT_EQ(both.tiles[1].contents[0].externalRoot, 3);
    EXPECT_EQ(both.tiles[2].contents[0].externalRoot, 6);

    auto chain = [&](int manifests) {
        for (int i = 0; i < manifests; ++i) {
            const QByteArray next = "c" + QByteArray::number(manifests) + "_" + QByteArray::number(i + 1) + ".json";
            write(u"c%1_%2.json"_s.arg(manifests).arg(i),
                  manifest("1.0", i + 1 < manifests ? withContent(next) : tile(R"("refine":"ADD")")));
        }
        return failure(folder.filePath(u"c%1_0.json"_s.arg(manifests)));
    };
    EXPECT_EQ(chain(17), "");
    EXPECT_EQ(chain(18), "External tilesets exceed depth 16 or 256 manifests");

    EXPECT_EQ(failure(u"absent/tileset.json"_s), "Missing local tileset: absent/tileset.json");
}

TEST_F(LocalTilesetResolverTest, ContentsAreClassified)
{
    write(u"model.glb"_s, "glTF\x02");
    write(u"old.b3dm"_s, "b3dm....");
    write(u"cloud.pnts"_s, "pnts....");
    write(u"inst.i3dm"_s, "i3dm....");
    write(u"other.bin"_s, "\x01\x02\x03");
    write(u"model.gltf"_s, R"({"asset":{"version":"2.0"}})");
    write(u"plain.json"_s, R"({"x":1})");
    write(u"braced.dat"_s, "  \n{\"asset\":{}}");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(u"fifo.glb"_s)).constData(), 0600), 0);
    struct Case {
        QByteArray uri;
        QString status;
        QString detail;
    };
    const Case cases[] = {
        {"https://example.com/a.glb", u"Remote"_s, u"Not fetched; local files only"_s},
        {"file://server/share/a.glb", u"Remote"_s, u"Not fetched; local files only"_s},
        {"model.glb?x=1", u"Unsupported"_s, u"Local URI query/fragment is not supported"_s},
        {"model.glb#n", u"Unsupported"_s, u"Local URI query/fragment is not supported"_s},
        {"absent.glb", u"Missing"_s, u"Cannot open local content"_s},
        {"fifo.glb", u"Missing"_s, u"Cannot open local content"_s}, // never opened: it would block
        {"model.glb", u"GLB"_s, u"Ready to inspect model"_s},
        {"old.b3dm", u"b3dm"_s, u"Local Verezodo GLB 1 profile; validated on load"_s},
        {"cloud.pnts", u"pnts"_s, u"Legacy content decoder not supported yet"_s},
        {"inst.i3dm", u"i3dm"_s, u"Legacy content decoder not supported yet"_s},
        {"other.bin", u"Unsupported"_s, u"Unrecognized content signature"_s},
        {"model.gltf", u"glTF"_s, u"Ready to inspect model"_s},
        {"plain.json", u"Unsupported"_s, u"JSON is neither a tileset nor glTF"_s},
        {"braced.dat", u"glTF"_s, u"Ready to inspect model"_s},
    };
    QByteArray children;
    for (const Case& c : cases)
        children += (children.isEmpty() ? "" : ",") + tile(R"("content":{"uri":")" + c.uri + R"("})");
    const QString root = write(u"tileset.json"_s, manifest("1.0", tile(R"("refine":"ADD","children":[)" + children + "]")));
    const Tileset tileset = resolveLocalTileset(root, cancel);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(tileset.tiles[i + 1].contents[0].status, cases[i].status) << cases[i].uri.constData();
        EXPECT_EQ(tileset.tiles[i + 1].contents[0].detail, cases[i].detail) << cases[i].uri.constData();
        EXPECT_EQ(tileset.tiles[i + 1].contents[0].externalRoot, -1);
    }
}

TEST_F(LocalTilesetResolverTest, BadJsonContentFailsTheWholeResolution)
{
    write(u"empty.json"_s, "");
    write(u"list.json"_s, "[1]");
    EXPECT_EQ(failure(write(u"a.json"_s, manifest("1.0", withContent("empty.json")))), "Content JSON exceeds 16 MiB");
    EXPECT_EQ(failure(write(u"b.json"_s, manifest("1.0", withContent("list.json")))),
              "Invalid content JSON: " + folder.filePath(u"list.json"_s).toStdString());
    std::atomic<bool> cancelled{true};
    EXPECT_THROW((void)resolveLocalTileset(folder.filePath(u"a.json"_s), cancelled), std::runtime_error);
}
