#include "analysis/ai/AiInstanceVectorizationAlgorithm.h"

#include "../support/AnalysisTestSupport.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "support/ai/vision/AiInstanceTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

using Vantrel::AI::Testing::SegmentationScene;
using Vantrel::Analysis::AiInstanceVectorizationAlgorithm;
using Vantrel::Analysis::AiInstanceVectorizationRequest;
using Vantrel::Analysis::AiInstanceVectorizationResult;
using Vantrel::Analysis::AnalysisProgress;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

// Three 10 x 10 squares, 10 pixels apart; or nothing but background.
SegmentationScene instanceSquares(bool empty = false)
{
    SegmentationScene s;
    s.w = 60;
    s.h = 20;
    s.foregroundLogit = [empty](int x, int y) {
        const bool inside = !empty && y >= 5 && y < 15 && x % 20 >= 5 && x % 20 < 15;
        return inside ? 8.0f : -8.0f;
    };
    return s;
}

// Area per value of a field over a vector file's features, through OGR.
std::map<int, double> instanceAreas(const QString& path, const char* field)
{
    std::map<int, double> areas;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return areas;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        areas[OGR_F_GetFieldAsInteger(feature, OGR_F_GetFieldIndex(feature, field))] +=
            OGR_G_Area(OGR_F_GetGeometryRef(feature));
        OGR_F_Destroy(feature);
    }
    GDALClose(ds);
    return areas;
}

class AiInstanceVectorizationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", previousTemp); }

    AiInstanceVectorizationRequest request(bool empty = false)
    {
        if (packagePath.isEmpty())
            packagePath = Vantrel::AI::Testing::writeSegmentationPackage(
                work.filePath(QStringLiteral("instances")), Vantrel::AI::Testing::foregroundOnlySegmentation());
        const QString raster = work.filePath(empty ? QStringLiteral("empty.tif") : QStringLiteral("squares.tif"));
        if (!QFile::exists(raster))
            EXPECT_TRUE(Vantrel::AI::Testing::writeSegmentationRaster(raster, instanceSquares(empty)));
        AiInstanceVectorizationRequest r;
        r.segmentation.modelPackagePath = packagePath;
        r.segmentation.rasterPath = raster;
        return r;
    }

    QStringList leftInTemp() const
    {
        QStringList files;
        QDirIterator it(temp.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    template <typename Call>
    static std::string errorOf(Call call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    QTemporaryDir temp;
    QTemporaryDir work;
    QByteArray previousTemp;
    QString packagePath;
};

TEST_F(AiInstanceVectorizationTest, SquaresBecomeNumberedPolygonsInMemory)
{
    QList<AnalysisProgress> reports;
    AiInstanceVectorizationAlgorithm::MemoryResult result = AiInstanceVectorizationAlgorithm::runToMemory(
        request(), OperationCancellationToken(), [&](const AnalysisProgress& p) { reports.append(p); });

    EXPECT_EQ(result.segmentation.instanceCount, 3);
    EXPECT_EQ(result.polygonCount, 3);
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.layer->name(), QStringLiteral("instances"));
    EXPECT_EQ(result.width, 60);
    EXPECT_EQ(result.height, 20);
    EXPECT_TRUE(result.coordinateSystemWkt.contains(QStringLiteral("32632")));
    QList<int> ids;
    for (const auto* shape : result.layer->items()) {
        ids.append(shape->attributes().value(QStringLiteral("instance_id")).toInt());
        EXPECT_NEAR(shape->extent().width() * shape->extent().height(), 100.0 * 100.0, 1e-6); // 10 m pixels
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int>{1, 2, 3})); // the background never becomes a polygon

    EXPECT_TRUE(result.labelRasterTemporary);
    EXPECT_TRUE(result.labelRasterPath.endsWith(QLatin1String("/instance-labels.tif")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(result.labelRasterPath).path()));
    EXPECT_TRUE(leftInTemp().isEmpty());

    ASSERT_GE(reports.size(), 5);
    EXPECT_EQ(reports.first().percent, 0);
    EXPECT_EQ(reports.first().message, QStringLiteral("Running instance segmentation inference..."));
    EXPECT_EQ(reports[1].percent, 75); // the inference's 100 %
    EXPECT_EQ(reports[2].percent, 76);
    EXPECT_EQ(reports[2].message, QStringLiteral("Writing instance label raster..."));
    EXPECT_EQ(reports[3].percent, 80); // the polygonisation's 0 %
    EXPECT_EQ(reports[reports.size() - 2].percent, 100); // and its 100 %
    EXPECT_EQ(reports.last().percent, 100);
    EXPECT_EQ(reports.last().message, QStringLiteral("Instance footprints created in memory."));
    for (const AnalysisProgress& p : reports) {
        EXPECT_EQ(p.stage, Vantrel::Analysis::AnalysisProgressStage::Executing);
        EXPECT_EQ(p.backend, Vantrel::Analysis::AnalysisBackend::Native);
        EXPECT_GE(p.percent, 0);
        EXPECT_LE(p.percent, 100);
    }
}

// The GeoJSON written by run holds one feature per square with ids 1..3 (ogrinfo), and
// gdal_polygonize.py over the same label raster gives the same areas per id.
TEST_F(AiInstanceVectorizationTest, FileOutputAgreesWithGdalPolygonize)
{
    AiInstanceVectorizationRequest r = request();
    r.outputPath = work.filePath(QStringLiteral("instances.geojson"));
    r.labelRasterPath = work.filePath(QStringLiteral("labels.tif"));
    QList<AnalysisProgress> reports;
    const AiInstanceVectorizationResult result = AiInstanceVectorizationAlgorithm::run(
        r, OperationCancellationToken(), [&](const AnalysisProgress& p) { reports.append(p); });
    EXPECT_EQ(result.polygonize.polygonCount, 3);
    EXPECT_EQ(result.labelRasterPath, r.labelRasterPath);
    EXPECT_FALSE(result.labelRasterTemporary);
    EXPECT_TRUE(QFile::exists(r.labelRasterPath));
    EXPECT_EQ(reports.last().message, QStringLiteral("Instance footprints created."));

    const QString info = Vantrel::Analysis::Testing::runTool(QStringLiteral("ogrinfo"),
                                                             {QStringLiteral("-al"), QStringLiteral("-q"), r.outputPath});
    EXPECT_EQ(info.count(QStringLiteral("POLYGON")), 3) << info.toStdString();
    for (const char* id : {"instance_id (Integer) = 1", "instance_id (Integer) = 2", "instance_id (Integer) = 3"})
        EXPECT_TRUE(info.contains(QLatin1String(id))) << id;

    const QString peer = work.filePath(QStringLiteral("peer.geojson"));
    Vantrel::Analysis::Testing::runTool(QStringLiteral("gdal_polygonize.py"),
                                        {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("GeoJSON"),
                                         r.labelRasterPath, peer, QStringLiteral("peer"), QStringLiteral("DN")});
    std::map<int, double> expected = instanceAreas(peer, "DN");
    expected.erase(0);
    const std::map<int, double> areas = instanceAreas(r.outputPath, "instance_id");
    ASSERT_EQ(areas.size(), 3u);
    ASSERT_EQ(expected.size(), 3u);
    for (const auto& [id, area] : expected)
        EXPECT_NEAR(areas.at(id), area, 1e-9 * area) << id;
}

TEST_F(AiInstanceVectorizationTest, NoInstancesFailAtTheirOwnStep)
{
    AiInstanceVectorizationRequest r = request(true);
    r.labelRasterPath = work.filePath(QStringLiteral("memory-labels.tif"));
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::runToMemory(r, {}, {}); }),
              "Instance segmentation produced no vectorizable instances.");
    EXPECT_FALSE(QFile::exists(r.labelRasterPath)); // before the label raster

    r.labelRasterPath = work.filePath(QStringLiteral("file-labels.tif"));
    r.outputPath = work.filePath(QStringLiteral("none.geojson"));
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::run(r, {}, {}); }),
              "Instance segmentation produced no vectorizable instances.");
    EXPECT_TRUE(QFile::exists(r.labelRasterPath)); // after it
    EXPECT_FALSE(QFile::exists(r.outputPath));

    r.labelRasterPath.clear();
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::run(r, {}, {}); }),
              "Instance segmentation produced no vectorizable instances.");
    EXPECT_TRUE(leftInTemp().isEmpty());
}

TEST_F(AiInstanceVectorizationTest, ArgumentsAndConnectivity)
{
    AiInstanceVectorizationRequest r = request();
    EXPECT_EQ(AiInstanceVectorizationRequest().connectivity, 4);
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::run(r, {}, {}); }),
              "Instance vector output path is required.");
    r.outputPath = QStringLiteral("  ");
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::run(r, {}, {}); }),
              "Instance vector output path is required.");
    r.outputPath = work.filePath(QStringLiteral("x.geojson"));
    for (int connectivity : {0, 6, -4}) {
        r.connectivity = connectivity;
        EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::run(r, {}, {}); }), "Connectivity must be 4 or 8.");
        EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::runToMemory(r, {}, {}); }),
                  "Connectivity must be 4 or 8.");
    }
    r.connectivity = 8;
    r.layerName = QStringLiteral("buildings");
    r.instanceIdField = QStringLiteral("object");
    const auto result = AiInstanceVectorizationAlgorithm::runToMemory(r, {}, {});
    EXPECT_EQ(result.polygonCount, 3);
    EXPECT_EQ(result.layer->name(), QStringLiteral("buildings"));
    EXPECT_TRUE(result.layer->items().first()->attributes().contains(QStringLiteral("object")));

    r.segmentation.modelPackagePath.clear();
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::runToMemory(r, {}, {}); }),
              "AI model package path is required.");
}

TEST_F(AiInstanceVectorizationTest, CancelledTokenStopsTheRun)
{
    OperationCancellationSource source;
    AiInstanceVectorizationRequest r = request();
    int calls = 0;
    EXPECT_EQ(errorOf([&] {
                  AiInstanceVectorizationAlgorithm::runToMemory(r, source.token(), [&](const AnalysisProgress&) {
                      ++calls;
                      source.cancel(); // at the report that opens the inference
                  });
              }),
              "Instance vectorization was cancelled.");
    EXPECT_GE(calls, 1);
    EXPECT_TRUE(leftInTemp().isEmpty());

    // The request's own query still counts beside the token.
    r.segmentation.cancellationRequested = [] { return true; };
    r.outputPath = work.filePath(QStringLiteral("c.geojson"));
    EXPECT_EQ(errorOf([&] { AiInstanceVectorizationAlgorithm::run(r, OperationCancellationToken(), {}); }),
              "Instance vectorization was cancelled.");
    EXPECT_TRUE(leftInTemp().isEmpty());
}

} // namespace
