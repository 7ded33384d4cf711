#include "viewer3d/tiles/TileAdmission.h"

#include "tests/viewer3d/NotCancelled.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/tiles/TileBatchLoading.h"
#include "viewer3d/tiles/TileContentCache.h"
#include "viewer3d/tiles/TileLodSelection.h"

#include "support/GltfTestWriter.h"
#include "TileLodTestNodes.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Vantrel3D {

namespace {

using Tiles = std::vector<std::uint64_t>;
using TilesetTestFiles::s;
using Vantrel3DTest::notCancelled;
using VantrelTest::GltfTestWriter;

const Geodetic admissionOrigin{8.5, 47.3, 400.0};

std::shared_ptr<const SceneReference> admissionScene()
{
    static const auto reference = [] {
        auto made = std::make_shared<SceneReference>(admissionOrigin);
        made->terrainHeight.datum = HeightDatum::Ellipsoidal;
        return std::shared_ptr<const SceneReference>(made);
    }();
    return reference;
}

// A root whose own error decides refinement, with `leaves` leaf children.
TileLodIndex admissionFan(bool rootContent, double rootError, std::size_t leaves)
{
    TileLodIndex index;
    index.nodes.push_back(Vantrel3DTest::tileLodNode({0, 0, -100}, 1, rootError, false, rootContent));
    for (std::size_t i = 0; i < leaves; ++i) {
        index.nodes[0].children.push_back(index.nodes.size());
        index.nodes.push_back(Vantrel3DTest::tileLodNode({0, 0, -100}, 0.5, 0, false, true));
    }
    return index;
}

std::string admissionFailure(const std::function<void()>& call)
{
    try {
        call();
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// `count` triangles; with `textureSide` a textured material of a square
// single-colour image.
QByteArray admissionModel(int count, int textureSide = 0)
{
    GltfTestWriter w;
    std::vector<float> positions;
    std::vector<float> uvs;
    for (int i = 0; i < count; ++i) {
        const float x = float(i % 10);
        positions.insert(positions.end(), {x, 0, 0, x + 1, 0, 0, x, 0, -1});
        uvs.insert(uvs.end(), {0, 0, 1, 0, 0, 1});
    }
    QJsonObject attributes{
        {s("POSITION"), w.addAccessor(w.addView(GltfTestWriter::bytesOf(positions)), 5126, count * 3, s("VEC3"))}};
    int material = -1;
    if (textureSide > 0) {
        attributes.insert(s("TEXCOORD_0"),
                          w.addAccessor(w.addView(GltfTestWriter::bytesOf(uvs)), 5126, count * 3, s("VEC2")));
        QImage image(textureSide, textureSide, QImage::Format_RGBA8888);
        image.fill(QColor(30, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const int source =
            w.append(s("images"), QJsonObject{{s("bufferView"), w.addView(png)}, {s("mimeType"), s("image/png")}});
        const int texture = w.append(s("textures"), QJsonObject{{s("source"), source}});
        material = w.append(s("materials"), QJsonObject{{s("pbrMetallicRoughness"),
                                                         QJsonObject{{s("baseColorTexture"),
                                                                      QJsonObject{{s("index"), texture}}}}}});
    }
    w.append(s("nodes"), QJsonObject{{s("mesh"), w.addMesh(attributes, -1, material)}});
    w.append(s("scenes"), QJsonObject{{s("nodes"), QJsonArray{0}}});
    return w.glb();
}

QString admissionFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    TilesetTestFiles::writeFile(path, bytes);
    return path;
}

TilesetContent admissionContent(const QString& path, const QString& status = s("GLB"))
{
    TilesetContent content;
    content.uri = QFileInfo(path).fileName();
    content.url = QUrl::fromLocalFile(path);
    content.status = status;
    return content;
}

TileMatrix admissionWorld()
{
    const Vec3d ecef = SceneReference::geodeticToEcef(admissionOrigin);
    TileMatrix m = tileIdentityMatrix();
    m[12] = ecef.x;
    m[13] = ecef.y;
    m[14] = ecef.z;
    return m;
}

// A root with the given contents and one leaf child per content list.
Tileset admissionTileset(const std::vector<TilesetContent>& rootContents,
                         const std::vector<std::vector<TilesetContent>>& leaves)
{
    Tileset tileset;
    tileset.path = s("/data/tileset.json");
    TilesetTile root;
    root.path = s("root");
    root.manifest = tileset.path;
    root.world = admissionWorld();
    root.contents = rootContents;
    tileset.tiles.push_back(root);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        TilesetTile tile = root;
        tile.parent = 0;
        tile.path = QStringLiteral("root/%1").arg(i);
        tile.contents = leaves[i];
        tileset.tiles[0].children.push_back(tileset.tiles.size());
        tileset.tiles.push_back(tile);
    }
    return tileset;
}

} // namespace

TEST(TileAdmission, SelectionThatFitsAtOnceIsKeptExactly)
{
    // A replacing root close enough to be refined into its three leaves.
    TileLodIndex index;
    index.nodes = {Vantrel3DTest::tileLodNode({0, 0, -100}, 2, 10, false, true, {1, 2, 3}),
                   Vantrel3DTest::tileLodNode({-1, 0, -100}, 1, 0, false, true), Vantrel3DTest::tileLodNode({0, 0, -100}, 1, 0, false, true),
                   Vantrel3DTest::tileLodNode({1, 0, -100}, 1, 0, false, true)};
    const TileLodSelection expected = selectTileLod(index, Vantrel3DTest::tileLodTestCamera(), notCancelled, 256);
    ASSERT_EQ(expected.tiles.size(), 3u);
    std::vector<Tiles> candidates;
    TileLodCamera camera = Vantrel3DTest::tileLodTestCamera();
    EXPECT_FALSE(admitVisibleTiles(index, camera, notCancelled, [&](const Tiles& tiles) {
        candidates.push_back(tiles);
        return true;
    }));
    EXPECT_EQ(candidates, (std::vector<Tiles>{expected.tiles}));
    EXPECT_EQ(camera.maximumScreenSpaceError, 16.0);
}

TEST(TileAdmission, ThresholdRelaxation)
{
    // Root error 3 at distance 99: about 26 pixels, refined at 16 into 300
    // leaves (over the 256-tile limit), kept whole at 32.
    const TileLodIndex once = admissionFan(true, 3, 300);
    std::vector<Tiles> candidates;
    TileLodCamera camera = Vantrel3DTest::tileLodTestCamera();
    EXPECT_TRUE(admitVisibleTiles(once, camera, notCancelled, [&](const Tiles& tiles) {
        candidates.push_back(tiles);
        return true;
    }));
    EXPECT_EQ(candidates, (std::vector<Tiles>{{0}}));
    EXPECT_EQ(camera.maximumScreenSpaceError, 32.0);

    // Without root content the leaves are always needed: 16 selections, the
    // fifteenth threshold set to 1e100 and the sixteenth doubled from it.
    const TileLodIndex never = admissionFan(false, 3, 300);
    camera = Vantrel3DTest::tileLodTestCamera();
    bool called = false;
    EXPECT_EQ(admissionFailure([&] {
                  (void)admitVisibleTiles(never, camera, notCancelled, [&](const Tiles&) { return called = true; });
              }),
              "Visible tile selection exceeds traversal budget");
    EXPECT_FALSE(called);
    EXPECT_EQ(camera.maximumScreenSpaceError, 2e100);
}

TEST(TileAdmission, NoReplacingAncestorLeft)
{
    const std::string retained =
        "No complete visible tile selection fits the streaming budget; previous model retained";
    // Root without content, an additive child with two leaves.
    TileLodIndex additive;
    additive.nodes = {Vantrel3DTest::tileLodNode({0, 0, -100}, 3, 10, false, false, {1}),
                      Vantrel3DTest::tileLodNode({0, 0, -100}, 2, 10, true, true, {2, 3}),
                      Vantrel3DTest::tileLodNode({-1, 0, -100}, 1, 0, false, true), Vantrel3DTest::tileLodNode({1, 0, -100}, 1, 0, false, true)};
    // A replacing root that does not fit either.
    TileLodIndex chain;
    chain.nodes = {Vantrel3DTest::tileLodNode({0, 0, -100}, 2, 10, false, true, {1, 2}),
                   Vantrel3DTest::tileLodNode({-1, 0, -100}, 1, 0, false, true), Vantrel3DTest::tileLodNode({1, 0, -100}, 1, 0, false, true)};
    struct Case {
        const char* name;
        const TileLodIndex* index;
        std::vector<Tiles> candidates;
    };
    const Case cases[] = {{"additive", &additive, {{1, 2, 3}}}, {"root too", &chain, {{1, 2}, {0}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tiles> candidates;
        TileLodCamera camera = Vantrel3DTest::tileLodTestCamera();
        EXPECT_EQ(admissionFailure([&] {
                      (void)admitVisibleTiles(*c.index, camera, notCancelled, [&](const Tiles& tiles) {
                          candidates.push_back(tiles);
                          return false;
                      });
                  }),
                  retained);
        EXPECT_EQ(candidates, c.candidates);
    }
}

TEST(TileAdmission, ParentTableRefusesChildrenOutsideTheIndex)
{
    // The root is selected whole, so selection never looks at its children.
    TileLodIndex broken;
    broken.nodes = {Vantrel3DTest::tileLodNode({0, 0, -100}, 1, 0, false, true, {5})};
    TileLodCamera camera = Vantrel3DTest::tileLodTestCamera();
    EXPECT_THROW((void)admitVisibleTiles(broken, camera, notCancelled, [](const Tiles&) { return false; }),
                 std::out_of_range);
}

TEST(TileAdmission, SiblingsGiveWayToTheirAncestorInPlace)
{
    // Root without content; replacing child 1 (leaves 3 and 4) nearer than leaf 2.
    TileLodIndex index;
    index.nodes = {Vantrel3DTest::tileLodNode({0, 0, -150}, 60, 10, false, false, {1, 2}),
                   Vantrel3DTest::tileLodNode({0, 0, -100}, 2, 10, false, true, {3, 4}),
                   Vantrel3DTest::tileLodNode({0, 0, -200}, 1, 0, false, true), Vantrel3DTest::tileLodNode({-1, 0, -100}, 1, 0, false, true),
                   Vantrel3DTest::tileLodNode({1, 0, -100}, 1, 0, false, true)};
    std::vector<Tiles> candidates;
    TileLodCamera camera = Vantrel3DTest::tileLodTestCamera();
    EXPECT_TRUE(admitVisibleTiles(index, camera, notCancelled, [&](const Tiles& tiles) {
        candidates.push_back(tiles);
        return std::find(tiles.begin(), tiles.end(), 3u) == tiles.end();
    }));
    EXPECT_EQ(candidates, (std::vector<Tiles>{{3, 4, 2}, {1, 2}}));
}

TEST(TileAdmission, AncestorChoiceByErrorOverDistance)
{
    // Two replacing parents mirrored about the view axis, two leaves each.
    struct Case {
        const char* name;
        double leftError;
        double rightError;
        double leftZ;
        Tiles second;
    };
    const Case cases[] = {{"tie goes to the lower index", 10, 10, -100, {1, 5, 6}},
                          {"smaller error over distance wins", 10, 5, -100, {3, 4, 2}},
                          {"farther wins at equal error", 10, 10, -99, {3, 4, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double z = c.leftZ;
        TileLodIndex index;
        index.nodes = {Vantrel3DTest::tileLodNode({0, 0, -100}, 20, 10, false, false, {1, 2}),
                       Vantrel3DTest::tileLodNode({-5, 0, z}, 2, c.leftError, false, true, {3, 4}),
                       Vantrel3DTest::tileLodNode({5, 0, -100}, 2, c.rightError, false, true, {5, 6}),
                       Vantrel3DTest::tileLodNode({-6, 0, z}, 1, 0, false, true), Vantrel3DTest::tileLodNode({-4, 0, z}, 1, 0, false, true),
                       Vantrel3DTest::tileLodNode({4, 0, -100}, 1, 0, false, true), Vantrel3DTest::tileLodNode({6, 0, -100}, 1, 0, false, true)};
        std::vector<Tiles> candidates;
        TileLodCamera camera = Vantrel3DTest::tileLodTestCamera();
        EXPECT_TRUE(admitVisibleTiles(index, camera, notCancelled, [&](const Tiles& tiles) {
            candidates.push_back(tiles);
            return tiles.size() <= 3;
        }));
        ASSERT_EQ(candidates.size(), 2u);
        EXPECT_EQ(candidates[0].size(), 4u);
        // Whichever parent went first, the other keeps its leaves in place.
        Tiles second = candidates[1];
        Tiles expected = c.second;
        std::sort(second.begin(), second.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(second, expected);
    }
}

TEST(TileAdmission, EstimatesAgainstTheBudget)
{
    QTemporaryDir dir;
    const QString ten = admissionFile(dir, s("ten.glb"), admissionModel(10)); // 30 vertices, 2160 bytes
    TilesetContent external = admissionContent(dir.filePath(s("child.json")), s("External"));
    external.externalRoot = 2;
    const Tileset tileset = admissionTileset({}, {{admissionContent(ten), external}, {admissionContent(ten)}});
    TileContentCache cache;

    struct Case {
        const char* name;
        Tiles selection;
        std::uint64_t budget;
        bool fits;
    };
    const Case cases[] = {{"empty selection", {}, 0, true},         {"contentless root", {0}, 0, true},
                          {"exact fit", {1}, 2160, true},           {"one byte short", {1}, 2159, false},
                          {"two tiles exactly", {1, 2}, 4320, true}, {"second does not fit", {1, 2}, 4319, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileByteEstimates estimates;
        EXPECT_EQ(estimateTileBatchFits(estimates, tileset, c.selection, &cache, nullptr, notCancelled, c.budget),
                  c.fits);
    }

    // Known estimates are not read again: the file may even be gone.
    TileByteEstimates estimates;
    ASSERT_TRUE(estimateTileBatchFits(estimates, tileset, {1, 2}, nullptr, nullptr, notCancelled, 67108864));
    EXPECT_EQ(estimates, (TileByteEstimates{{1, 2160}, {2, 2160}}));
    ASSERT_TRUE(QFile::remove(ten));
    EXPECT_TRUE(estimateTileBatchFits(estimates, tileset, {2, 1}, nullptr, nullptr, notCancelled, 67108864));

    EXPECT_THROW((void)estimateTileBatchFits(estimates, tileset, {7}, nullptr, nullptr, notCancelled, 67108864),
                 std::out_of_range);
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(admissionFailure([&] {
                  (void)estimateTileBatchFits(estimates, tileset, {1}, nullptr, nullptr, cancelled, 67108864);
              }),
              "Tile estimate cancelled");
}

// The estimate reads contents as the batch does: a kind the library does not
// read is named as such, and a content that fails to read names its tile,
// format and source around the reader's words.
TEST(TileAdmission, EstimateNamesTheTileFormatAndSourceOfARefusal)
{
    QTemporaryDir dir;
    const QString legacy = s("Legacy content decoder not supported yet");
    struct Case {
        const char* file;
        QByteArray bytes;
        QString status;
        QString detail;
        QString expected;
    };
    const Case cases[] = {
        {"cloud.pnts", QByteArray("pnts\x01\0\0\0", 8), s("pnts"), legacy, legacy},
        {"trees.i3dm", QByteArray("i3dm\x01\0\0\0", 8), s("i3dm"), legacy, legacy},
        {"house.glb", QByteArray("hello"), s("GLB"), {}, s("Invalid glTF/GLB, unsupported version, or parser memory limit")},
        {"block.b3dm", QByteArray("b3dm"), s("b3dm"), {}, s("b3dm must be 40 bytes to 64 MiB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TilesetContent content = admissionContent(admissionFile(dir, s(c.file), c.bytes), c.status);
        content.detail = c.detail;
        const Tileset tileset = admissionTileset({}, {{content}});
        TileByteEstimates estimates;
        TileContentCache cache;
        EXPECT_EQ(QString::fromStdString(admissionFailure([&] {
                      (void)estimateTileBatchFits(estimates, tileset, {1}, &cache, nullptr, notCancelled, 67108864);
                  })),
                  QStringLiteral("Cannot load tile root/0 content 0 (%1): %2. Source: %3")
                      .arg(c.status, c.expected, content.url.toDisplayString()));
    }
}

TEST(TileAdmission, FitPredicateKeepsOnlyCompleteBatches)
{
    QTemporaryDir dir;
    const QString big = admissionFile(dir, s("big.glb"), admissionModel(200000)); // 600000 vertices
    const QString small = admissionFile(dir, s("small.glb"), admissionModel(4));
    const Tileset tileset = admissionTileset({admissionContent(small)}, {{admissionContent(big)}, {admissionContent(big)}});
    TileContentCache cache;
    TileByteEstimates estimates;
    std::shared_ptr<const PlacedModel> model = std::make_shared<PlacedModel>();
    std::vector<SourceStamp> sources{SourceStamp{}};
    TileBatchCoverage coverage{3, 3};
    TileBatchFitContext context{estimates, model, sources, coverage, tileset, &cache, nullptr, admissionScene(),
                                notCancelled, 67108864};

    // Two big leaves overrun the estimate: nothing is built, the slots are empty.
    EXPECT_FALSE(tryTileBatch(context, {1, 2}));
    EXPECT_EQ(model, nullptr);
    EXPECT_TRUE(sources.empty());
    EXPECT_EQ(coverage.loadedTiles, 0u);
    EXPECT_EQ(coverage.remainingTiles, 0u);
    EXPECT_EQ(estimates.size(), 2u);

    ASSERT_TRUE(tryTileBatch(context, {0, 1}));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->vertices.size(), 600012u);
    EXPECT_EQ(coverage.loadedTiles, 2u);
    EXPECT_EQ(sources.size(), 2u);
}

TEST(TileAdmission, BatchBudgetErrorsCoarsen)
{
    QTemporaryDir dir;
    const QString small = admissionFile(dir, s("small.glb"), admissionModel(2));
    const QString textured = admissionFile(dir, s("textured.glb"), admissionModel(2, 1024));
    struct Case {
        const char* name;
        std::vector<std::vector<TilesetContent>> leaves;
        std::string message;
    };
    const Case cases[] = {
        // Content atlases of 1026 x 1027: at most three side by side, four rows are too tall.
        {"atlas", std::vector<std::vector<TilesetContent>>(12, {admissionContent(textured)}),
         "Tile batch atlas budget exceeded"},
        {"contents", std::vector<std::vector<TilesetContent>>(2, std::vector<TilesetContent>(300, admissionContent(small))),
         "Tile batch exceeds 512 contents"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tileset tileset = admissionTileset({admissionContent(small)}, c.leaves);
        auto cache = std::make_shared<TileContentCache>();
        Tiles leaves;
        for (std::size_t i = 1; i < tileset.tiles.size(); ++i)
            leaves.push_back(i);
        try {
            (void)loadTileBatch(tileset, leaves, admissionScene(), notCancelled, cache.get(), nullptr, nullptr, nullptr);
            ADD_FAILURE() << "the leaves fit";
        } catch (const TileBatchBudgetError& error) {
            EXPECT_EQ(error.what(), c.message);
        }

        TileBatchJobInput input;
        input.job = std::make_shared<TileStreamJob>();
        input.tileset = tileset;
        input.lodIndex = admissionFan(true, 10, leaves.size());
        input.camera = Vantrel3DTest::tileLodTestCamera();
        input.reference = admissionScene();
        input.cache = cache;
        runTileBatchJob(input);
        const TileStreamJob& job = *input.job;
        EXPECT_TRUE(job.finished.load());
        EXPECT_EQ(job.error, QString());
        EXPECT_TRUE(job.selectionLimited);
        ASSERT_NE(job.model, nullptr);
        ASSERT_EQ(job.model->tileContents.size(), 1u);
        EXPECT_EQ(job.model->tileContents[0].tile, s("root"));
        EXPECT_EQ(job.coverage.loadedTiles, 1u);
        ASSERT_EQ(job.sources.size(), 1u);
        EXPECT_EQ(job.sources[0].absolutePath, small);
    }
}

TEST(TileAdmission, BatchJobFailuresBecomeItsError)
{
    QTemporaryDir dir;
    const QString small = admissionFile(dir, s("small.glb"), admissionModel(2));
    const Tileset tileset = admissionTileset({admissionContent(small)}, {});
    struct Case {
        const char* name;
        bool cancelled;
        TileLodIndex index;
        QString error;
    };
    const Case cases[] = {
        {"cancelled", true, admissionFan(true, 1, 0), s("Tile admission cancelled")},
        {"empty index", false, TileLodIndex{}, s("Invalid LOD index/budget")},
        {"missing content", false, admissionFan(true, 10, 1), QString()},
        {"fits", false, admissionFan(true, 1, 0), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileBatchJobInput input;
        input.job = std::make_shared<TileStreamJob>();
        input.job->cancelled = c.cancelled;
        input.tileset = tileset;
        input.lodIndex = c.index;
        input.camera = Vantrel3DTest::tileLodTestCamera();
        input.reference = admissionScene();
        input.cache = std::make_shared<TileContentCache>();
        runTileBatchJob(input);
        EXPECT_TRUE(input.job->finished.load());
        if (std::string(c.name) == "missing content") {
            // The index names a leaf the tileset lacks.
            EXPECT_FALSE(input.job->error.isEmpty());
            EXPECT_EQ(input.job->model, nullptr);
        } else {
            EXPECT_EQ(input.job->error, c.error);
            EXPECT_EQ(input.job->model != nullptr, c.error.isEmpty());
        }
    }
}

} // namespace Vantrel3D
