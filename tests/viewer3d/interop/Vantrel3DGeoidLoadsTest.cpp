// Model and tiles-terrain loads of the C functions over a DEM whose heights
// are above the regional geoid (the generated geoid file is made the
// supported release through the test hook).
#include "tests/support/GltfTestWriter.h"
#include "tests/viewer3d/interop/RegionalGeoidTestFile.h"
#include "tests/viewer3d/tiles/TilesetTestFiles.h"
#include "tests/viewer3d/viewport/ViewportTestSupport.h"
#include "viewer3d/interop/RegionalGeoidGrid.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/models/PlacedModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <cstdint>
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
        QDeadlineTimer deadline(180000);
        int status = 0;
        while ((status = Vantrel3D_PollLoad(handle)) == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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

} // namespace
