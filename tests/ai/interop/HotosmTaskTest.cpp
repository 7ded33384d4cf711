#include "ai/interop/HotosmTask.h"
#include "ai/interop/TaskTestSeam.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiInferenceExecutionProvenance.h"

#include "support/ai/interop/BuildingTaskTestFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace HotosmTesting = Vantrel::AI::Testing;

struct HotosmSquare
{
    HotosmTesting::BuildingTestSquare square;
    double probabilityLogit = 10.0;
};

// Band 1 is the probability logit, band 2 the boundary logit (never on a boundary here),
// band 3 the distance: inside the squares high, elsewhere low.
bool hotosmWriteRaster(const QString& path, int width, int height, const QList<HotosmSquare>& squares,
                       int bands = 3, bool transform = true, bool crs = true)
{
    return HotosmTesting::writeBuildingRaster(
        path, width, height, "Float32", bands,
        [&](int band, int x, int y) -> double {
            const auto found = std::find_if(squares.begin(), squares.end(), [&](const HotosmSquare& s) {
                return HotosmTesting::insideBuildingSquares({s.square}, x, y);
            });
            const bool inside = found != squares.end();
            if (band == 0)
                return inside ? found->probabilityLogit : -10.0;
            if (band == 1)
                return -10.0;
            return inside ? 5.0 : -5.0;
        },
        transform, crs);
}

// Four squares of at least 28 pixels (one across the tile seam at x = 64), one of 25
// pixels that the separation drops, and one whose probability is only sigmoid(1) = 0.73.
const QList<HotosmSquare> kHotosmSquares{{{10, 10, 8}}, {{40, 60, 10}}, {{90, 20, 12}},
                                         {{60, 30, 8}}, {{100, 80, 5}}, {{10, 60, 8}, 1.0}};

class HotosmTask : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        s_dir = new QTemporaryDir;
        HotosmTesting::writeHotosmPackage(shared("package"));
        ASSERT_TRUE(hotosmWriteRaster(shared("buildings.tif"), 128, 96, kHotosmSquares));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static QString shared(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static QJsonObject request(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        QJsonObject request{{QStringLiteral("task"), QStringLiteral("hotosm-buildings")},
                            {QStringLiteral("rasterPath"), raster},
                            {QStringLiteral("modelPackagePath"), package},
                            {QStringLiteral("intraOpThreads"), 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return request;
    }

    QJsonObject run(const QString& raster, const QString& package, const QJsonObject& extra = {})
    {
        return m_runner.run(request(raster, package, extra));
    }

    static QTemporaryDir* s_dir;
    QTemporaryDir m_dir;
    HotosmTesting::BuildingTaskRunner m_runner;
};

QTemporaryDir* HotosmTask::s_dir = nullptr;

} // namespace

TEST_F(HotosmTask, SeparatesBuildingsIntoPolygonsAndTheResultIsComplete)
{
    const QString raster = shared("buildings.tif");
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(HotosmTesting::buildingTaskState(status), QStringLiteral("completed"))
        << HotosmTesting::buildingTaskError(status);
    EXPECT_EQ(status.value(QStringLiteral("percent")).toInt(), 100);
    const QJsonObject document = m_runner.result();

    QStringList keys = document.keys();
    keys.sort();
    EXPECT_EQ(keys, HotosmTesting::buildingResultKeys());
    const QString vectorPath = document.value(QStringLiteral("vectorPath")).toString();
    EXPECT_TRUE(QFileInfo(vectorPath).isAbsolute());
    EXPECT_EQ(QFileInfo(vectorPath).fileName(), QStringLiteral("buildings.gpkg"));
    EXPECT_EQ(document.value(QStringLiteral("schemaVersion")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(document.value(QStringLiteral("task")).toString(), QStringLiteral("hotosm-buildings"));
    EXPECT_EQ(document.value(QStringLiteral("sourceRasterPath")).toString(), QFileInfo(raster).absoluteFilePath());
    EXPECT_TRUE(document.value(QStringLiteral("projectionWkt")).toString().contains(QStringLiteral("3857")));
    EXPECT_EQ(document.value(QStringLiteral("geoTransform")).toArray(),
              (QJsonArray{1000.0, 0.5, 0.0, 2048.0, 0.0, -0.5}));
    EXPECT_EQ(document.value(QStringLiteral("width")).toInt(), 128);
    EXPECT_EQ(document.value(QStringLiteral("height")).toInt(), 96);
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 5);
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInt(), 5);
    EXPECT_DOUBLE_EQ(document.value(QStringLiteral("threshold")).toDouble(), 0.5);
    EXPECT_EQ(document.value(QStringLiteral("tiles")).toInt(), 4);
    EXPECT_EQ(document.value(QStringLiteral("provider")).toString(),
              Vantrel::AI::aiExecutionProviderName(Vantrel::AI::AiExecutionProvider::CPU));
    EXPECT_GE(document.value(QStringLiteral("elapsedMilliseconds")).toDouble(), 0.0);

    // The run's own provenance with the task and the separation settings added.
    QJsonObject provenance = document.value(QStringLiteral("provenance")).toObject();
    EXPECT_EQ(provenance.take(QStringLiteral("task")).toString(), QStringLiteral("hotosm-buildings"));
    EXPECT_EQ(provenance.take(QStringLiteral("postprocessing")).toObject(),
              (QJsonObject{{QStringLiteral("foregroundThreshold"), 0.5}, {QStringLiteral("boundaryThreshold"), 0.5},
                           {QStringLiteral("seedThreshold"), 0.1}, {QStringLiteral("minimumRegionPixels"), 28},
                           {QStringLiteral("connectivity"), 4}}));
    EXPECT_EQ(provenance.keys(), Vantrel::AI::AiInferenceExecutionProvenance{}.toJson().keys());
    const QJsonObject model = provenance.value(QStringLiteral("model")).toObject();
    EXPECT_EQ(model.value(QStringLiteral("id")).toString(), QString::fromLatin1(Vantrel::AI::kHotosmPackageId));
    EXPECT_EQ(model.value(QStringLiteral("revision")).toString(), QStringLiteral("contract-3"));

    // Polygon area per id = pixel count x pixel area (0.5 m pixels): the four large squares
    // and the weak one; the 25-pixel square is gone.
    const HotosmTesting::BuildingLayerAreas areas = HotosmTesting::readBuildingLayerAreas(vectorPath);
    ASSERT_TRUE(areas.read);
    EXPECT_EQ(areas.features, 5);
    QList<double> measured = areas.areaById.values();
    std::sort(measured.begin(), measured.end());
    EXPECT_EQ(measured, (QList<double>{64 * 0.25, 64 * 0.25, 64 * 0.25, 100 * 0.25, 144 * 0.25}));
    QByteArray info;
    ASSERT_TRUE(HotosmTesting::runDynamicWorldTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), vectorPath}, &info));
    EXPECT_TRUE(info.contains("Layer name: building_predictions")) << info.constData();
    EXPECT_TRUE(info.contains("instance_id: Integer64")) << info.constData();
}

TEST_F(HotosmTask, ThresholdDecidesWhatIsForeground)
{
    const QJsonObject status = run(shared("buildings.tif"), shared("package"), {{QStringLiteral("threshold"), 0.9}});
    ASSERT_EQ(HotosmTesting::buildingTaskState(status), QStringLiteral("completed"))
        << HotosmTesting::buildingTaskError(status);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 4);
    EXPECT_DOUBLE_EQ(document.value(QStringLiteral("threshold")).toDouble(), 0.9);
    EXPECT_DOUBLE_EQ(document.value(QStringLiteral("provenance"))
                         .toObject()
                         .value(QStringLiteral("postprocessing"))
                         .toObject()
                         .value(QStringLiteral("foregroundThreshold"))
                         .toDouble(),
                     0.9);
}

TEST_F(HotosmTask, NoBuildingsGiveAnEmptyLayer)
{
    const QString raster = path("empty.tif");
    ASSERT_TRUE(hotosmWriteRaster(raster, 70, 40, {}));
    const QJsonObject status = run(raster, shared("package"));
    ASSERT_EQ(HotosmTesting::buildingTaskState(status), QStringLiteral("completed"))
        << HotosmTesting::buildingTaskError(status);
    const QJsonObject document = m_runner.result();
    EXPECT_EQ(document.value(QStringLiteral("instances")).toInt(), 0);
    EXPECT_EQ(document.value(QStringLiteral("polygons")).toInt(), 0);
    const HotosmTesting::BuildingLayerAreas areas =
        HotosmTesting::readBuildingLayerAreas(document.value(QStringLiteral("vectorPath")).toString());
    EXPECT_TRUE(areas.read);
    EXPECT_EQ(areas.features, 0);
}

TEST_F(HotosmTask, RefusesBadInputWithItsMessage)
{
    ASSERT_TRUE(hotosmWriteRaster(path("two.tif"), 32, 32, {}, 2));
    ASSERT_TRUE(hotosmWriteRaster(path("nocrs.tif"), 32, 32, {}, 3, true, false));
    ASSERT_TRUE(hotosmWriteRaster(path("notransform.tif"), 32, 32, {}, 3, false, true));
    HotosmTesting::writeHotosmPackage(path("reordered"), {QStringLiteral("building-probability"),
                                                          QStringLiteral("building-distance"),
                                                          QStringLiteral("building-boundary")});
    HotosmTesting::writeHotosmPackage(path("twoheads"), {QStringLiteral("building-probability"),
                                                         QStringLiteral("building-boundary")});
    HotosmTesting::writeHotosmPackage(path("otherid"), {QStringLiteral("building-probability"),
                                                        QStringLiteral("building-boundary"),
                                                        QStringLiteral("building-distance")},
                                      QStringLiteral("hotosm-other"));
    HotosmTesting::writeHotosmPackage(path("tampered"));
    ASSERT_TRUE(HotosmTesting::tamperBuildingPackageModel(path("tampered")));
    const char* const contract = "Unsupported HOTOSM mask/boundary/distance model contract.";
    const char* const grid = "HOTOSM input requires a valid CRS and affine transform.";
    const struct
    {
        const char* name;
        QString raster;
        QString package;
        QJsonObject extra;
        std::string error;
    } cases[] = {
        {"two bands", path("two.tif"), shared("package"), {}, "HOTOSM requires georeferenced RGB input."},
        {"missing raster", path("none.tif"), shared("package"), {}, "HOTOSM requires georeferenced RGB input."},
        {"no projection", path("nocrs.tif"), shared("package"), {}, grid},
        {"no transform", path("notransform.tif"), shared("package"), {}, grid},
        {"decoders out of order", shared("buildings.tif"), path("reordered"), {}, contract},
        {"two decoders", shared("buildings.tif"), path("twoheads"), {}, contract},
        {"other id", shared("buildings.tif"), path("otherid"), {}, contract},
        {"tampered model", shared("buildings.tif"), path("tampered"), {}, "Model package failed integrity validation."},
        {"directml", shared("buildings.tif"), shared("package"), {{QStringLiteral("provider"), QStringLiteral("directml")}},
         "Unsupported task provider."},
    };
    for (const auto& c : cases) {
        const QJsonObject status = run(c.raster, c.package, c.extra);
        EXPECT_EQ(HotosmTesting::buildingTaskState(status), QStringLiteral("failed")) << c.name;
        EXPECT_EQ(HotosmTesting::buildingTaskError(status), c.error) << c.name;
    }
}

TEST_F(HotosmTask, CancelBetweenTilesEndsCancelledBeforeTheHeadsAreExamined)
{
    HotosmTesting::writeHotosmPackage(path("small-tiles"), {QStringLiteral("building-probability"),
                                                            QStringLiteral("building-boundary"),
                                                            QStringLiteral("building-distance")},
                                      QString::fromLatin1(Vantrel::AI::kHotosmPackageId), 16);
    const QString raster = path("many-tiles.tif");
    ASSERT_TRUE(hotosmWriteRaster(raster, 256, 128, kHotosmSquares)); // 128 tiles of 16 x 16
    // The worker holds after its first tile until the cancel is sent, so the
    // cancel lands between tiles however busy the machine is.
    std::promise<void> firstTile;
    std::promise<void> cancelSent;
    std::shared_future<void> released = cancelSent.get_future().share();
    std::atomic<bool> held{false};
    struct HookReset {
        ~HookReset() { Vantrel::AI::TaskTestSeam::setTileProgressHook({}); }
    } hookReset;
    Vantrel::AI::TaskTestSeam::setTileProgressHook([&](int completed) {
        if (completed >= 1 && !held.exchange(true)) {
            firstTile.set_value();
            released.wait_for(std::chrono::seconds(60));
        }
    });
    const std::uint64_t id = m_runner.start(request(raster, path("small-tiles")));
    ASSERT_NE(id, 0u) << HotosmTesting::taskTestLastError();
    const bool reached = firstTile.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    VantrelAI_CancelTask(id);
    cancelSent.set_value();
    ASSERT_TRUE(reached);
    const QJsonObject status = HotosmTesting::taskTestWaitForEnd(id);
    EXPECT_EQ(HotosmTesting::buildingTaskState(status), QStringLiteral("cancelled"));
    EXPECT_EQ(HotosmTesting::buildingTaskError(status), "AI task cancelled.");
    EXPECT_GE(status.value(QStringLiteral("completedTiles")).toInt(), 1);
    EXPECT_LT(status.value(QStringLiteral("completedTiles")).toInt(), 128);
}
