// Model and tiles-terrain loads of the C functions over a DEM whose heights
// are above the regional geoid (the generated geoid file is made the
// supported release through the test hook).
#include "core/foundation/serialization/JsonText.h"
#include "support/GltfTestWriter.h"
#include "support/viewer3d/interop/RegionalGeoidTestFile.h"
#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/RegionalGeoidGrid.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// glTF positions of triangles in the given order: `big` of one metre, each
// two metres east of the last, `tiny` of a micrometre at the origin (it
// collapses in render coordinates away from the scene's centre).
QByteArray geoidLoadsModel(const std::vector<bool>& bigTriangles)
{
    std::vector<float> positions;
    float x = 0.0f;
    for (const bool big : bigTriangles) {
        const float size = big ? 1.0f : 1e-6f;
        const float at = big ? x : 0.0f;
        positions.insert(positions.end(), {at, 0.0f, 0.0f, at + size, 0.0f, 0.0f, at, 0.0f, -size});
        if (big)
            x += 2.0f;
    }
    VantrelTest::GltfTestWriter writer;
    const int view = writer.addView(VantrelTest::GltfTestWriter::bytesOf(positions));
    const QJsonObject attributes{
        {QStringLiteral("POSITION"), writer.addAccessor(view, 5126, int(positions.size() / 3), QStringLiteral("VEC3"))}};
    writer.append(QStringLiteral("nodes"), QJsonObject{{QStringLiteral("mesh"), writer.addMesh(attributes)}});
    writer.append(QStringLiteral("scenes"), QJsonObject{{QStringLiteral("nodes"), QJsonArray{QJsonValue(0)}}});
    return writer.glb();
}

// Distance of two placed vertices in render units.
float geoidLoadsDistance(const Vantrel3D::TerrainVertex& a, const Vantrel3D::TerrainVertex& b)
{
    return std::hypot(a.position[0] - b.position[0], a.position[1] - b.position[1], a.position[2] - b.position[2]);
}

bool geoidLoadsRun(const QStringList& arguments)
{
    QProcess process;
    process.start(arguments.first(), arguments.mid(1));
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

class Vantrel3DGeoidLoadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = Vantrel3D::Testing::vulkanPlatformSkipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(folder.isValid());
        const QString extent[] = {QStringLiteral("-a_srs"), QStringLiteral("EPSG:32631"), QStringLiteral("-a_ullr"),
                                  QStringLiteral("400000"), QStringLiteral("4600640"), QStringLiteral("400640"),
                                  QStringLiteral("4600000")};
        QStringList dem{QStringLiteral("gdal_create"), QStringLiteral("-q"), QStringLiteral("-ot"),
                        QStringLiteral("Float32"), QStringLiteral("-outsize"), QStringLiteral("64"),
                        QStringLiteral("64"), QStringLiteral("-burn"), QStringLiteral("210")};
        QStringList ortho{QStringLiteral("gdal_create"), QStringLiteral("-q"), QStringLiteral("-ot"),
                          QStringLiteral("Byte"), QStringLiteral("-outsize"), QStringLiteral("64"),
                          QStringLiteral("64"), QStringLiteral("-bands"), QStringLiteral("3"),
                          QStringLiteral("-burn"), QStringLiteral("90")};
        for (const QString& part : extent) {
            dem << part;
            ortho << part;
        }
        ASSERT_TRUE(geoidLoadsRun(dem << path("dem.tif")));
        ASSERT_TRUE(geoidLoadsRun(ortho << path("ortho.tif")));
        ASSERT_TRUE(Vantrel3D::Testing::writeRegionalGeoidTestFile(path("geoid.txt")));
        Vantrel3D::setRegionalGeoidDigestForTesting(Vantrel3D::Testing::regionalGeoidTestDigest());

        parent.resize(320, 240);
        parent.create();
        handle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        ASSERT_NE(handle, nullptr) << Vantrel3D_LastError();
    }

    void TearDown() override
    {
        if (handle)
            EXPECT_EQ(Vantrel3D_Destroy(handle), 1);
        Vantrel3D::setRegionalGeoidDigestForTesting({});
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    std::string writeModel(const char* name, const std::vector<bool>& big) const
    {
        TilesetTestFiles::writeFile(path(name), geoidLoadsModel(big));
        return path(name).toStdString();
    }

    int loadModel(const std::string& model, double scale = 1.0)
    {
        const double placement[7] = {1.8078, 41.5506, 0.0, 0.0, 0.0, 0.0, scale};
        const std::string dem = path("dem.tif").toStdString();
        const std::string ortho = path("ortho.tif").toStdString();
        const std::string geoid = path("geoid.txt").toStdString();
        return Vantrel3D_LoadModelOnTerrain(handle, dem.c_str(), ortho.c_str(), model.c_str(), geoid.c_str(),
                                            placement, 256);
    }

    int pollUntilDone() const
    {
        int status = 0;
        Vantrel::Support::waitUntil([&] { return (status = Vantrel3D_PollLoad(handle)) != 0; });
        return status;
    }

    // The handle's placed model (no C function hands it out yet). Host's type
    // information is not exported, so the sanitizer's vptr check cannot see it.
    __attribute__((no_sanitize("vptr"))) const Vantrel3D::PlacedModel* placedModel() const
    {
        return static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle))->placedModel.get();
    }

    // What the handle's viewer window shows as its placed model.
    __attribute__((no_sanitize("vptr"))) Vantrel3D::ModelState shownModel() const
    {
        return static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle))->controller->modelState();
    }

    __attribute__((no_sanitize("vptr"))) Vantrel3D::VulkanViewport* viewport() const
    {
        return dynamic_cast<Vantrel3D::VulkanViewport*>(
            static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle))->viewerWindow.get());
    }

    __attribute__((no_sanitize("vptr"))) Vantrel3D::ViewerController* controller() const
    {
        return static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(handle))->controller.get();
    }

    // The model the viewer draws (the handle's or a tile stream's).
    const Vantrel3D::PlacedModel* drawnModel() const { return viewport()->models.placed.model.get(); }

    QJsonObject tilesState() const
    {
        const char* json = nullptr;
        EXPECT_EQ(Vantrel3D_GetTilesState(handle, &json), 1) << Vantrel3D_LastError();
        return json ? Vantrel::Core::Serialization::JsonText::parse(QByteArray(json)).object() : QJsonObject();
    }

    QTemporaryDir folder;
    QWindow parent;
    void* handle = nullptr;
};

TEST_F(Vantrel3DGeoidLoadsTest, ModelIsPlacedOnTheGeoidCorrectedTerrain)
{
    ASSERT_EQ(loadModel(writeModel("box.glb", {true, true})), 1) << Vantrel3D_LastError();
    ASSERT_EQ(pollUntilDone(), 1) << Vantrel3D_LastError();
    EXPECT_TRUE(QFileInfo(path("egm08d595.asc")).isFile());
    EXPECT_TRUE(QFileInfo(path("egm08d595.prj")).isFile());
    const Vantrel3D::PlacedModel* model = placedModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->vertices.size(), 6u);
    // Half the diagonal of a 3 x 1 metre box, in units of the one-metre edge.
    const float metre = geoidLoadsDistance(model->vertices[0], model->vertices[1]);
    EXPECT_NEAR(model->boundsRadius / metre, std::sqrt(10.0f) / 2, 0.01);
    // The poll hands the model to the viewer.
    EXPECT_TRUE(shownModel().attached);
    EXPECT_TRUE(shownModel().errorText.isEmpty());
    // A model load leaves nothing to save.
    const std::string saved = path("saved.vr3d").toStdString();
    EXPECT_EQ(Vantrel3D_SaveProject(handle, saved.c_str()), -1);
    EXPECT_STREQ(Vantrel3D_LastError(), "Load a local terrain scene before saving.");
}

TEST_F(Vantrel3DGeoidLoadsTest, TinyTrianglesAreDroppedAndTheRestKeepTheirOrder)
{
    ASSERT_EQ(loadModel(writeModel("mixed.glb", {false, true, false, false, true, false})), 1);
    ASSERT_EQ(pollUntilDone(), 1) << Vantrel3D_LastError();
    const Vantrel3D::PlacedModel* model = placedModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->vertices.size(), 6u);
    // The second big triangle lies two metres east of the first.
    const float metre = geoidLoadsDistance(model->vertices[0], model->vertices[1]);
    EXPECT_NEAR(geoidLoadsDistance(model->vertices[0], model->vertices[3]) / metre, 2.0, 0.01);
    const float centre = (model->vertices[0].position[0] + model->vertices[4].position[0]) * 0.5f;
    EXPECT_NEAR(model->boundsCentre[0], centre, 0.01 * metre);
}

TEST_F(Vantrel3DGeoidLoadsTest, OnlyTinyTrianglesLeaveNothing)
{
    ASSERT_EQ(loadModel(writeModel("tiny.glb", {false, false, false})), 1);
    EXPECT_EQ(pollUntilDone(), -1);
    EXPECT_STREQ(Vantrel3D_LastError(), "No triangles survive scene precision.");
    EXPECT_EQ(placedModel(), nullptr);
    EXPECT_FALSE(shownModel().attached);
}

TEST_F(Vantrel3DGeoidLoadsTest, CancelledModelLoadReportsCancellation)
{
    ASSERT_EQ(loadModel(writeModel("box.glb", {true})), 1);
    EXPECT_EQ(Vantrel3D_CancelLoad(handle), 1);
    EXPECT_EQ(pollUntilDone(), -2);
    EXPECT_STREQ(Vantrel3D_LastError(), "");
}

TEST_F(Vantrel3DGeoidLoadsTest, TilesTerrainLoadsOnlyLocalTilesets)
{
    TilesetTestFiles::writeFile(path("tile.glb"), geoidLoadsModel({true}));
    TilesetTestFiles::writeFile(path("tileset.json"),
                                TilesetTestFiles::manifest("1.0", TilesetTestFiles::tile(R"("refine":"ADD","content":{"uri":"tile.glb"})")));
    TilesetTestFiles::writeFile(
        path("remote.json"),
        TilesetTestFiles::manifest("1.0", TilesetTestFiles::tile(R"("refine":"ADD","content":{"uri":"http://127.0.0.1:9/a.glb"})")));
    const std::string dem = path("dem.tif").toStdString();
    const std::string ortho = path("ortho.tif").toStdString();
    const std::string geoid = path("geoid.txt").toStdString();
    const std::string local = path("tileset.json").toStdString();
    const std::string remote = path("remote.json").toStdString();

    ASSERT_EQ(Vantrel3D_LoadTilesTerrain(handle, dem.c_str(), ortho.c_str(), geoid.c_str(), local.c_str(), 256), 1);
    EXPECT_EQ(Vantrel3D_LoadTilesTerrain(handle, dem.c_str(), ortho.c_str(), geoid.c_str(), local.c_str(), 256), -1);
    EXPECT_STREQ(Vantrel3D_LastError(), "A load is already running.");
    ASSERT_EQ(pollUntilDone(), 1) << Vantrel3D_LastError();

    ASSERT_EQ(Vantrel3D_LoadTilesTerrain(handle, dem.c_str(), ortho.c_str(), geoid.c_str(), remote.c_str(), 256), 1);
    EXPECT_EQ(pollUntilDone(), -1);
    EXPECT_STREQ(Vantrel3D_LastError(), "Tileset has a missing or non-local content file.");
}

TEST_F(Vantrel3DGeoidLoadsTest, HiddenModelStaysHiddenUntilShown)
{
    ASSERT_EQ(Vantrel3D_Resize(handle, 320, 240), 1);
    ASSERT_EQ(Vantrel3D_SetModelVisible(handle, 0), 1);
    ASSERT_EQ(loadModel(writeModel("box.glb", {true, true})), 1);
    ASSERT_EQ(pollUntilDone(), 1) << Vantrel3D_LastError();
    ASSERT_NE(placedModel(), nullptr);
    EXPECT_EQ(drawnModel(), nullptr);
    std::uint64_t count = 0;
    EXPECT_EQ(Vantrel3D_GetModelVertexCount(handle, &count), 1);
    EXPECT_EQ(count, 6u);

    ASSERT_EQ(Vantrel3D_SetModelVisible(handle, 1), 1);
    EXPECT_EQ(drawnModel(), placedModel());
    // Framing the model moves the orbit target onto it.
    const float away[6] = {10.0f, 30.0f, 5.0f, 2.0f, 0.5f, 2.0f};
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, away, 0), 1);
    EXPECT_EQ(Vantrel3D_FocusModel(handle), 1);
    float camera[6] = {};
    ASSERT_EQ(Vantrel3D_GetCamera(handle, camera), 1);
    EXPECT_NEAR(camera[3], placedModel()->boundsCentre[0], 0.05);
    EXPECT_NEAR(camera[5], placedModel()->boundsCentre[2], 0.05);

    ASSERT_EQ(Vantrel3D_SetModelVisible(handle, 0), 1);
    EXPECT_EQ(drawnModel(), nullptr);
    EXPECT_EQ(Vantrel3D_GetModelVertexCount(handle, &count), 1);
    EXPECT_EQ(count, 6u);
}

TEST_F(Vantrel3DGeoidLoadsTest, TilesStreamOverTheTilesTerrain)
{
    TilesetTestFiles::writeFile(path("tile.glb"), geoidLoadsModel({true, true, true}));
    TilesetTestFiles::writeFile(path("tileset.json"),
                                TilesetTestFiles::manifest("1.0", TilesetTestFiles::tile(R"("refine":"ADD","content":{"uri":"tile.glb"})")));
    const std::string dem = path("dem.tif").toStdString();
    const std::string ortho = path("ortho.tif").toStdString();
    const std::string geoid = path("geoid.txt").toStdString();
    const std::string local = path("tileset.json").toStdString();
    // Tiles are selected for the view of a shown viewer.
    parent.show();
    ASSERT_EQ(Vantrel3D_Resize(handle, 320, 240), 1);
    ASSERT_EQ(Vantrel3D_LoadTilesTerrain(handle, dem.c_str(), ortho.c_str(), geoid.c_str(), local.c_str(), 256), 1);
    ASSERT_EQ(pollUntilDone(), 1) << Vantrel3D_LastError();

    // The camera looks down at the terrain's centre; the tileset's one tile
    // sits there, in the scene's frame.
    const auto reference = viewport()->scene.mesh.reference;
    const std::optional<float> centre = controller()->terrainRenderHeight(reference, 0.0f, 0.0f);
    ASSERT_TRUE(centre.has_value());
    const float look[6] = {0.0f, 45.0f, 0.2f, 0.0f, *centre, 0.0f};
    ASSERT_EQ(Vantrel3D_MoveCamera(handle, look, 0), 1);
    const Vantrel3D::SceneReference& frame = *reference;
    const double ground = frame.fromRender({0.0, double(*centre), 0.0}, 1.0).z;
    const Vantrel3D::Vec3d o = frame.enuToEcef({0, 0, ground});
    const Vantrel3D::Vec3d e = frame.enuToEcef({1, 0, ground});
    const Vantrel3D::Vec3d n = frame.enuToEcef({0, 1, ground});
    const Vantrel3D::Vec3d u = frame.enuToEcef({0, 0, ground + 1});
    const QJsonArray transform{e.x - o.x, e.y - o.y, e.z - o.z, 0, n.x - o.x, n.y - o.y, n.z - o.z, 0,
                               u.x - o.x, u.y - o.y, u.z - o.z, 0, o.x,       o.y,       o.z,       1};
    const QJsonObject root{{QStringLiteral("transform"), transform},
                           {QStringLiteral("boundingVolume"),
                            QJsonObject{{QStringLiteral("sphere"), QJsonArray{0, 0, 0, 1000}}}},
                           {QStringLiteral("geometricError"), 0},
                           {QStringLiteral("refine"), QStringLiteral("ADD")},
                           {QStringLiteral("content"), QJsonObject{{QStringLiteral("uri"), QStringLiteral("tile.glb")}}}};
    const QJsonObject manifest{{QStringLiteral("asset"), QJsonObject{{QStringLiteral("version"), QStringLiteral("1.1")}}},
                               {QStringLiteral("geometricError"), 100},
                               {QStringLiteral("root"), root}};
    TilesetTestFiles::writeFile(path("stream.json"), Vantrel::Core::Serialization::JsonText::write(
                                                         QJsonDocument(manifest), QJsonDocument::Compact));
    const std::string stream = path("stream.json").toStdString();

    // Automatic tiles need true heights: the scale goes back to 1.
    ASSERT_EQ(Vantrel3D_SetHeightScale(handle, 2.0f), 1);
    ASSERT_EQ(Vantrel3D_StartTiles(handle, stream.c_str(), 128), 1) << Vantrel3D_LastError();
    float scale = 0.0f;
    int imagery = 0;
    ASSERT_EQ(Vantrel3D_GetProjectDisplay(handle, &scale, &imagery), 1);
    EXPECT_EQ(scale, 1.0f);
    ASSERT_EQ(Vantrel3D_StartTiles(handle, stream.c_str(), 64), 1) << Vantrel3D_LastError();

    QJsonObject state = tilesState();
    QStringList keys;
    for (const char* key : {"active", "attached", "cacheBytes", "cacheHits", "deferredTiles", "drawnVertices", "error",
                            "loading", "selectionLimited", "tiles", "uploadPending"})
        keys.append(QString::fromLatin1(key));
    EXPECT_EQ(state.keys(), keys);
    EXPECT_TRUE(state.value(QStringLiteral("active")).toBool());
    EXPECT_TRUE(state.value(QStringLiteral("tiles")).isString());

    // The stream waits for each model upload; no frame uploads models yet,
    // so the test finishes them as the renderer will.
    Vantrel::Support::waitUntil([&] {
        if ((state = tilesState()).value(QStringLiteral("attached")).toBool())
            return true;
        viewport()->models.placed.uploadPending = false;
        return false;
    });
    ASSERT_TRUE(state.value(QStringLiteral("attached")).toBool())
        << Vantrel::Core::Serialization::JsonText::write(QJsonDocument(state)).toStdString();
    EXPECT_EQ(state.value(QStringLiteral("tiles")).toString(), QStringLiteral("1"));
    EXPECT_EQ(state.value(QStringLiteral("error")).toString().count(QLatin1Char('\n')), 3);
    ASSERT_NE(drawnModel(), nullptr);
    EXPECT_EQ(drawnModel()->vertices.size(), 9u);

    // The stream's content is framed; the handle itself holds no model.
    EXPECT_EQ(Vantrel3D_FocusTiles(handle), 1) << Vantrel3D_LastError();
    std::uint64_t count = 1;
    EXPECT_EQ(Vantrel3D_GetModelVertexCount(handle, &count), 1);
    EXPECT_EQ(count, 0u);

    // Removing the model, then stopping the stream.
    ASSERT_EQ(Vantrel3D_StopTiles(handle, 1), 1);
    EXPECT_EQ(drawnModel(), nullptr);
    ASSERT_EQ(Vantrel3D_StartTiles(handle, stream.c_str(), 64), 1);
    ASSERT_EQ(Vantrel3D_StopTiles(handle, 0), 1);
    state = tilesState();
    EXPECT_FALSE(state.value(QStringLiteral("active")).toBool());
    EXPECT_FALSE(state.value(QStringLiteral("loading")).toBool());
}

} // namespace
