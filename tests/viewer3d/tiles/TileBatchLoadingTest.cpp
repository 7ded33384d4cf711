#include "viewer3d/tiles/TileBatchLoading.h"

#include "tests/viewer3d/NotCancelled.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/ModelFileRead.h"
#include "viewer3d/models/ModelMetadataTexels.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TileAtlasLayout.h"
#include "viewer3d/tiles/TileContentCache.h"
#include "viewer3d/tiles/TileProvenanceText.h"

#include "../models/ModelTestImages.h"
#include "support/GltfTestWriter.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vantrel3D;
using TilesetTestFiles::failureOf;
using VantrelTest::GltfTestWriter;

namespace {

using Vantrel3DTest::notCancelled;
const Geodetic kOrigin{8.5, 47.3, 400.0};

using TilesetTestFiles::s;

std::shared_ptr<const SceneReference> scene()
{
    static const auto reference = [] {
        auto made = std::make_shared<SceneReference>(kOrigin);
        made->terrainHeight.datum = HeightDatum::Ellipsoidal;
        return std::shared_ptr<const SceneReference>(made);
    }();
    return reference;
}

// `count` separate triangles, optionally with a textured material of a w x h image.
QByteArray model(int count, int textureWidth = 0, int textureHeight = 0)
{
    GltfTestWriter w;
    std::vector<float> positions;
    std::vector<float> uvs;
    for (int i = 0; i < count; ++i) {
        // Within a few metres: placed tiles must stay inside the scene's display range.
        const float x = float(i % 10);
        const float y = float(i / 10 % 10) * 0.5f;
        positions.insert(positions.end(), {x, y, 0, x + 1, y, 0, x, y, -1});
        uvs.insert(uvs.end(), {0, 0, 1, 0, 0, 1});
    }
    QJsonObject attributes{
        {s("POSITION"), w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, count * 3, s("VEC3"))}};
    int material = -1;
    if (textureWidth > 0) {
        attributes.insert(s("TEXCOORD_0"),
                          w.addAccessor(w.addView(GltfTestWriter::bytesOf(uvs)), 5126, count * 3, s("VEC2")));
        const QByteArray png = Vantrel3DTest::encodedImage(Vantrel3DTest::patternImage(textureWidth, textureHeight));
        const int image =
            w.append(s("images"), QJsonObject{{s("bufferView"), w.addView(png)}, {s("mimeType"), s("image/png")}});
        const int texture = w.append(s("textures"), QJsonObject{{s("source"), image}});
        material = w.append(s("materials"), QJsonObject{{s("pbrMetallicRoughness"),
                                                         QJsonObject{{s("baseColorTexture"),
                                                                      QJsonObject{{s("index"), texture}}}}}});
    }
    w.append(s("nodes"), QJsonObject{{s("mesh"), w.addMesh(attributes, -1, material)}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    return w.glb();
}

TileMatrix originWorld()
{
    const Vec3d ecef = SceneReference::geodeticToEcef(kOrigin);
    TileMatrix m = tileIdentityMatrix();
    m[12] = ecef.x;
    m[13] = ecef.y;
    m[14] = ecef.z;
    return m;
}

TilesetContent localContent(const QString& path, const QString& status = s("GLB"))
{
    TilesetContent content;
    content.uri = QFileInfo(path).fileName();
    content.url = QUrl::fromLocalFile(path);
    content.status = status;
    return content;
}

// A root with one child per content list.
Tileset tilesetOf(const std::vector<std::vector<TilesetContent>>& children)
{
    Tileset tileset;
    tileset.path = s("/data/tileset.json");
    TilesetTile root;
    root.path = s("root");
    root.manifest = tileset.path;
    root.world = originWorld();
    tileset.tiles.push_back(root);
    for (std::size_t i = 0; i < children.size(); ++i) {
        TilesetTile tile = root;
        tile.parent = 0;
        tile.path = QStringLiteral("root/%1").arg(i);
        tile.contents = children[i];
        tile.metadata = QJsonObject{{s("tile"), int(i)}};
        tileset.tiles[0].children.push_back(tileset.tiles.size());
        tileset.tiles.push_back(tile);
    }
    return tileset;
}

QString writeModel(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    TilesetTestFiles::writeFile(path, bytes);
    return path;
}

} // namespace

TEST(TileBatchLoading, BudgetSelectionAndEmptyBatches)
{
    const Tileset tileset = tilesetOf({{}});
    for (std::uint64_t budget : {67108863ull, 134217729ull}) {
        EXPECT_THROW((void)loadTileBatch(tileset, {}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr, budget),
                     std::invalid_argument);
    }
    TileBatchCoverage coverage{7, 7};
    for (std::uint64_t budget : {67108864ull, 134217728ull}) {
        const auto batch = loadTileBatch(tileset, {}, scene(), notCancelled, nullptr, nullptr, nullptr, &coverage, budget);
        EXPECT_TRUE(batch->vertices.empty());
        EXPECT_FALSE(batch->materials);
        EXPECT_EQ(batch->tilesetSource, tileset.path);
        EXPECT_EQ(batch->reference, scene());
        EXPECT_EQ(coverage.loadedTiles, 0u);
        EXPECT_EQ(coverage.remainingTiles, 0u);
    }
    // 257 entries fail before anything is looked at; 256 of a tile of external references load nothing.
    EXPECT_EQ(failureOf([&] {
                  (void)loadTileBatch(tileset, std::vector<std::uint64_t>(257, 99), scene(), notCancelled, nullptr, nullptr,
                                      nullptr, &coverage);
              }),
              "Tile selection exceeds 256 tiles");
    Tileset external = tilesetOf({{localContent(s("/nowhere/ext.json"), s("Tileset"))}});
    external.tiles[1].contents[0].externalRoot = 0;
    const auto batch = loadTileBatch(external, std::vector<std::uint64_t>(256, 1), scene(), notCancelled, nullptr, nullptr,
                                     nullptr, &coverage);
    EXPECT_TRUE(batch->vertices.empty());
    EXPECT_EQ(coverage.loadedTiles, 256u);
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(external, {2}, scene(), notCancelled, nullptr, nullptr, nullptr, &coverage); }),
              "Invalid selected tile");
    EXPECT_EQ(coverage.loadedTiles, 0u);
}

TEST(TileBatchLoading, ContentsThatCannotLoad)
{
    QTemporaryDir dir;
    const QString glb = writeModel(dir, s("m.glb"), model(1));
    TilesetContent i3dm = localContent(dir.filePath(s("x.i3dm")), s("i3dm"));
    i3dm.detail = s("Legacy content decoder not supported yet");
    TilesetContent blank = localContent(dir.filePath(s("x.bin")), QString());
    TilesetContent remote;
    remote.url = QUrl(s("https://user:pw@tiles.example.com/a/b.glb?key=secret#frag"));
    remote.status = s("Remote");
    remote.detail = s("Not fetched; local files only");
    const TilesetContent b3dm = localContent(dir.filePath(s("x.b3dm")), s("b3dm"));
    const Tileset tileset = tilesetOf({{localContent(glb), i3dm}, {blank}, {remote}, {b3dm}});
    const std::string local = QUrl::fromLocalFile(dir.path()).toDisplayString().toStdString();
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {1}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr); }),
              "Cannot load tile root/0 content 1 (i3dm): Legacy content decoder not supported yet. Source: " + local +
                  "/x.i3dm");
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {2}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr); }),
              "Cannot load tile root/1 content 0 (Unknown): Content decoder unavailable. Source: " + local + "/x.bin");
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {3}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr); }),
              "Cannot load tile root/2 content 0 (Remote): Not fetched; local files only. Source: "
              "https://tiles.example.com/a/b.glb");
    // A local b3dm is read without a fetcher (here it is missing: the reader's error comes through, naming
    // the tile) and refused with one.
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {4}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr); })
                  .rfind("Cannot load tile root/3 content 0 (b3dm): ", 0),
              0u);
    QTemporaryDir cache;
    NetworkTiles fetcher(1000, true, cache.path());
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {4}, scene(), notCancelled, nullptr, nullptr, &fetcher, nullptr); })
                  .rfind("Cannot load tile root/3 content 0 (b3dm)", 0),
              0u);
}

TEST(TileBatchLoading, RangesProvenanceAndAtlas)
{
    QTemporaryDir dir;
    const QString a = writeModel(dir, s("a.glb"), model(30, 8, 4));
    const QString b = writeModel(dir, s("b.glb"), model(60));
    const QString c = writeModel(dir, s("c.glb"), model(90, 16, 16));
    Tileset tileset = tilesetOf({{localContent(a), localContent(b)}, {localContent(c)}});
    tileset.tiles[1].contents[1].metadata = QJsonObject{{s("content"), 1}};
    TileContentCache cache;
    std::vector<SourceStamp> stamps{SourceStamp{}};
    TileBatchCoverage coverage;
    const auto batch = loadTileBatch(tileset, {1, 2}, scene(), notCancelled, &cache, &stamps, nullptr, &coverage);
    EXPECT_EQ(coverage.loadedTiles, 2u);
    ASSERT_EQ(batch->tileContents.size(), 3u);
    const std::uint64_t firsts[] = {0, 90, 270};
    const std::uint64_t counts[] = {90, 180, 270};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(batch->tileContents[std::size_t(i)].firstVertex, firsts[i]);
        EXPECT_EQ(batch->tileContents[std::size_t(i)].vertexCount, counts[i]);
    }
    EXPECT_EQ(batch->vertices.size(), 540u);
    const TileContentRange& second = batch->tileContents[1];
    EXPECT_EQ(second.instanceId, s(R"(["/data/tileset.json","0","1"])"));
    EXPECT_EQ(second.tile, s("root/0"));
    EXPECT_EQ(second.contentIndex, 1u);
    EXPECT_EQ(second.contentUrl, QUrl::fromLocalFile(b));
    EXPECT_EQ(second.contentMetadata.value(s("content")).toInt(), 1);
    EXPECT_EQ(second.tileMetadata.value(s("tile")).toInt(), 0);
    EXPECT_EQ(batch->tileContents[2].instanceId, s(R"(["/data/tileset.json","1","0"])"));
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(stamps[0].absolutePath, a);
    EXPECT_EQ(stamps[2].absolutePath, c);
    EXPECT_GT(batch->boundsRadius, 0.0f);

    // The batch atlas: the content atlases at their layout positions, white elsewhere, material rows below.
    QList<QImage> images;
    std::vector<std::shared_ptr<const GltfModel>> models;
    std::size_t instanceCount = 0;
    for (const QString& path : {a, b, c}) {
        const auto read = cache.get(path, notCancelled);
        images.append(read->materials->atlas);
        instanceCount += read->materials->instances.size();
        models.push_back(read);
    }
    ASSERT_TRUE(batch->materials);
    const auto& instances = batch->materials->instances;
    ASSERT_EQ(instances.size(), instanceCount);
    const TileAtlasLayout layout = layoutTileAtlas(images, instanceCount);
    ASSERT_TRUE(layout.ok);
    QImage expected(batch->materials->atlas.size(), QImage::Format_RGBA8888);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (qsizetype i = 0; i < images.size(); ++i)
            painter.drawImage(layout.positions[std::size_t(i)], images[i]);
    }
    EXPECT_EQ(batch->materials->atlas.width(), layout.width);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            ASSERT_EQ(batch->materials->atlas.pixel(x, y), expected.pixel(x, y)) << x << "," << y;

    // Texture rectangles moved by the content positions; empty slots unchanged.
    std::size_t base = 0;
    for (std::size_t content = 0; content < 3; ++content) {
        const auto& own = models[content]->materials->instances;
        for (std::size_t m = 0; m < own.size(); ++m) {
            for (std::size_t slot = 0; slot < 5; ++slot) {
                const ModelTextureSlot& before = own[m].textures[slot];
                const ModelTextureSlot& after = instances[base + m].textures[slot];
                const float dx = before.w > 0 ? float(layout.positions[content].x()) : 0.0f;
                const float dy = before.w > 0 ? float(layout.positions[content].y()) : 0.0f;
                EXPECT_EQ(after.x, before.x + dx);
                EXPECT_EQ(after.y, before.y + dy);
                EXPECT_EQ(after.w, before.w);
            }
        }
        base += own.size();
    }
    // Material data: instance m starts at texel 30 m below the image area, slot-major floats.
    const int width = batch->materials->atlas.width();
    for (std::size_t m = 0; m < instances.size(); ++m) {
        const std::uint64_t first = 30 * m;
        EXPECT_EQ(instances[m].metadataTexel[0], float(first % width));
        EXPECT_EQ(instances[m].metadataTexel[1], float(first / width + layout.height));
        float values[30];
        std::memcpy(values, instances[m].textures.data(), sizeof values);
        for (int j = 0; j < 30; ++j)
            EXPECT_EQ(readMetadataFloat(batch->materials->atlas, layout.height, first + j), values[j]);
    }
    // Material ranges point at the batch's vertices and instances.
    ASSERT_FALSE(batch->materials->ranges.empty());
    EXPECT_EQ(batch->materials->ranges.back().firstVertex + batch->materials->ranges.back().vertexCount, 540u);
}

TEST(TileBatchLoading, MaterialTexelsWrapAtWidth32)
{
    QTemporaryDir dir;
    const QString a = writeModel(dir, s("a.glb"), model(1));
    const Tileset tileset = tilesetOf({{localContent(a), localContent(a)}});
    const auto batch = loadTileBatch(tileset, {1}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(batch->materials->instances.size(), 2u);
    const QImage& atlas = batch->materials->atlas;
    ASSERT_EQ(atlas.width(), 32);
    const int imageRows = atlas.height() - 2;
    const auto& one = batch->materials->instances[1];
    EXPECT_EQ(one.metadataTexel[0], 30.0f);
    EXPECT_EQ(one.metadataTexel[1], float(imageRows));
    // Texels 30, 31 end the first row; float 2 of instance 1 is at (0, imageRows + 1).
    float values[30];
    std::memcpy(values, one.textures.data(), sizeof values);
    const QRgb texel = atlas.pixel(0, imageRows + 1);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &values[2], 4);
    EXPECT_EQ(qRed(texel), int(bits & 0xff));
    EXPECT_EQ(qAlpha(texel), int(bits >> 24));
}

TEST(TileBatchLoading, BudgetsOfContentsGeometryAndMaterials)
{
    QTemporaryDir dir;
    const QString small = writeModel(dir, s("small.glb"), model(1));
    std::vector<TilesetContent> many(513, localContent(small));
    const Tileset crowded = tilesetOf({many});
    TileContentCache cache;
    TileBatchCoverage coverage{5, 5};
    try {
        (void)loadTileBatch(crowded, {1}, scene(), notCancelled, &cache, nullptr, nullptr, &coverage);
        ADD_FAILURE() << "no error";
    } catch (const TileBatchBudgetError& error) {
        EXPECT_STREQ(error.what(), "Tile batch exceeds 512 contents");
    }
    EXPECT_EQ(coverage.loadedTiles, 0u);

    // 64 MiB holds 932,067 vertices: two models of 450,000 fit, a third does not; 128 MiB takes all three.
    const QString big = writeModel(dir, s("big.glb"), model(150000));
    const Tileset heavy = tilesetOf({{localContent(big), localContent(big), localContent(big)}});
    try {
        (void)loadTileBatch(heavy, {1}, scene(), notCancelled, &cache, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const TileBatchBudgetError& error) {
        EXPECT_STREQ(error.what(), "Tile batch geometry exceeds configured budget");
    }
    EXPECT_EQ(loadTileBatch(heavy, {1}, scene(), notCancelled, &cache, nullptr, nullptr, nullptr, 134217728)->vertices.size(),
              1350000u);
}

TEST(TileBatchLoading, AtlasLayouts)
{
    // Stacked: width of the widest image, at least 32.
    const TileAtlasLayout stacked = layoutTileAtlas({QImage(10, 5, QImage::Format_RGBA8888),
                                                     QImage(40, 7, QImage::Format_RGBA8888)},
                                                    3);
    ASSERT_TRUE(stacked.ok);
    EXPECT_EQ(stacked.width, 40);
    EXPECT_EQ(stacked.height, 12);
    EXPECT_EQ(stacked.positions, (std::vector<QPoint>{QPoint(0, 0), QPoint(0, 5)}));
    // Too tall to stack: shelves, tallest first, smallest area.
    QList<QImage> tall;
    for (int i = 0; i < 3; ++i)
        tall.append(QImage(100, 3000, QImage::Format_RGBA8888));
    const TileAtlasLayout shelves = layoutTileAtlas(tall, 0);
    ASSERT_TRUE(shelves.ok);
    EXPECT_EQ(shelves.width, 300);
    EXPECT_EQ(shelves.height, 3000);
    EXPECT_EQ(shelves.positions, (std::vector<QPoint>{QPoint(0, 0), QPoint(100, 0), QPoint(200, 0)}));
    // Material rows alone past the limits, a null image, an image over 4096.
    EXPECT_FALSE(layoutTileAtlas({}, 600000).ok);
    EXPECT_TRUE(layoutTileAtlas({}, 1024).ok);
    EXPECT_FALSE(layoutTileAtlas({QImage()}, 0).ok);
    EXPECT_FALSE(layoutTileAtlas({QImage(4097, 1, QImage::Format_RGBA8888)}, 0).ok);
}

TEST(TileBatchLoading, Provenance)
{
    Tileset tileset = tilesetOf({{}, {}});
    // A grandchild: the third child of the root's first child.
    for (int i = 0; i < 3; ++i) {
        TilesetTile tile;
        tile.parent = 1;
        tileset.tiles[1].children.push_back(tileset.tiles.size());
        tileset.tiles.push_back(tile);
    }
    EXPECT_EQ(tileProvenanceText(tileset, 0, 1), s(R"(["/data/tileset.json","","1"])"));
    EXPECT_EQ(tileProvenanceText(tileset, 5, 1), s(R"(["/data/tileset.json","0/2","1"])"));
    EXPECT_EQ(failureOf([&] { (void)tileProvenanceText(tileset, 9, 0); }), "Invalid tile provenance hierarchy");
    Tileset broken = tileset;
    broken.tiles[5].parent = 40;
    EXPECT_EQ(failureOf([&] { (void)tileProvenanceText(broken, 5, 0); }), "Invalid tile provenance parent");
    broken.tiles[5].parent = 2;
    EXPECT_EQ(failureOf([&] { (void)tileProvenanceText(broken, 5, 0); }), "Tile provenance child missing from parent");
    Tileset loop = tileset;
    loop.tiles[0].parent = 1;
    loop.tiles[1].children.push_back(0);
    EXPECT_EQ(failureOf([&] { (void)tileProvenanceText(loop, 5, 0); }), "Invalid tile provenance hierarchy");
}

TEST(TileBatchLoading, SourceChangedCancelAndFuzzCorpus)
{
    QTemporaryDir dir;
    const QString a = writeModel(dir, s("a.glb"), model(2));
    const QString b = writeModel(dir, s("b.glb"), model(3));
    const Tileset tileset = tilesetOf({{localContent(a), localContent(b)}});
    // While b is read, a (read already) changes.
    setModelFileReadHookForTesting([&](const QString& path) {
        if (path.endsWith(s("b.glb"))) {
            QFile file(a);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTime().addSecs(30), QFileDevice::FileModificationTime);
        }
    });
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {1}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr); }),
              "Tile source changed while assembling batch");
    setModelFileReadHookForTesting({});
    const std::atomic<bool> stop{true};
    EXPECT_EQ(failureOf([&] { (void)loadTileBatch(tileset, {1}, scene(), stop, nullptr, nullptr, nullptr, nullptr); }),
              "Tile batch cancelled");

    // The model reader's fuzz corpus as contents: errors, never a crash.
    const QString corpus =
        qEnvironmentVariable("VANTREL_TEST_SOURCE_DIR", s(".")) + s("/tests/viewer3d/models/fuzz/corpus");
    QDirIterator files(corpus, QDir::Files, QDirIterator::Subdirectories);
    std::vector<TilesetContent> contents;
    while (files.hasNext()) {
        const QString path = QFileInfo(files.next()).absoluteFilePath();
        const QString suffix = QFileInfo(path).suffix().toLower();
        contents.push_back(localContent(path, suffix == s("gltf") ? s("glTF") : suffix == s("b3dm") ? s("b3dm") : s("GLB")));
    }
    ASSERT_FALSE(contents.empty());
    for (const TilesetContent& content : contents) {
        const Tileset one = tilesetOf({{content}});
        (void)failureOf([&] { (void)loadTileBatch(one, {1}, scene(), notCancelled, nullptr, nullptr, nullptr, nullptr); });
    }
}
