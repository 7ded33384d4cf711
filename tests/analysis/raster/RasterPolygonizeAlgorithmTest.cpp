#include "analysis/raster/RasterPolygonizeAlgorithm.h"

#include "../support/AnalysisTestSupport.h"
#include "RasterFixtures.h"
#include "analysis/backends/OgrHandles.h"
#include "analysis/raster/PolygonCleaner.h"
#include "core/foundation/operations/OperationCancellationSource.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::RasterSpec;
using Vantrel::Analysis::Testing::writeRaster;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

namespace {

using Vantrel::Testing::NaN;

class RasterPolygonizeTest : public ::testing::Test {
protected:
    QString raster(const QString& name, const RasterSpec& spec)
    {
        const QString path = dir.filePath(name);
        writeRaster(path, spec);
        return path;
    }

    static RasterPolygonizeRequest requestFor(const QString& path)
    {
        RasterPolygonizeRequest request;
        request.rasterPath = path;
        return request;
    }

    static RasterPolygonizeAlgorithm::MemoryResult toMemory(const RasterPolygonizeRequest& request)
    {
        return RasterPolygonizeAlgorithm::runToMemory(request, OperationCancellationToken(), {});
    }

    // Area per value of a layer's shapes, through OGR.
    static std::map<qint64, double> areas(Vantrel::Core::Layers::GisLayerVector& layer, const QString& field)
    {
        std::map<qint64, double> out;
        for (auto* shape : layer.items()) {
            Ogr::GeometryPtr geometry = Ogr::geometryFromWkb(shape->toWkb());
            out[shape->attributes().value(field).toLongLong()] += geometry->toPolygon()->get_Area();
        }
        return out;
    }

    QTemporaryDir dir;
};

// 4 × 4: values 0..3 in blocks, plus 1.4 and 1.5 pixels (Float32, EPSG:32633, 10 m pixels).
RasterSpec classes()
{
    RasterSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.floatType = true;
    spec.epsg = 32633;
    spec.values = {0, 0, 1, 1,   //
                   0, 0, 1, 1.4, //
                   2, 2, 3, 3,   //
                   2, 1.5, 3, 3};
    return spec;
}

} // namespace

TEST_F(RasterPolygonizeTest, ValidationBeforeGdal)
{
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    struct Case {
        const char* name;
        RasterPolygonizeRequest request;
        bool toFile;
        const char* message;
    };
    QList<Case> cases;
    RasterPolygonizeRequest r;
    r.rasterPath = QStringLiteral("  ");
    cases.append({"no raster", r, false, "Raster path is required."});
    r = requestFor(missing);
    cases.append({"no output", r, true, "Output path is required."});
    r.bandIndex = 0;
    cases.append({"band 0", r, false, "Band index must be at least 1."});
    r = requestFor(missing);
    r.connectivity = 6;
    cases.append({"connectivity 6", r, false, "Connectivity must be 4 or 8."});
    r = requestFor(missing);
    cases.append({"unopenable", r, false, "Raster could not be opened."});
    r = requestFor(raster(QStringLiteral("c.tif"), classes()));
    r.bandIndex = 2;
    cases.append({"band beyond", r, false, "Band index exceeds raster band count."});
    r.bandIndex = 1;
    r.targetCrs = QStringLiteral("not a crs");
    cases.append({"bad target", r, false, "Target coordinate system is invalid."});
    for (const Case& c : cases) {
        try {
            if (c.toFile)
                RasterPolygonizeAlgorithm::run(c.request, OperationCancellationToken(), {});
            else
                toMemory(c.request);
            ADD_FAILURE() << c.name;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.name << ": " << error.what();
        }
    }
}

TEST_F(RasterPolygonizeTest, SelectedValuesAndAreas)
{
    RasterPolygonizeRequest request = requestFor(raster(QStringLiteral("c.tif"), classes()));
    request.selectedValues = {1, 2};
    const auto result = toMemory(request);
    ASSERT_TRUE(result.layer);
    EXPECT_EQ(result.width, 4);
    EXPECT_EQ(result.height, 4);
    const auto perValue = areas(*result.layer, QStringLiteral("value"));
    // 1.4 counts as 1 (four pixels of 1 in total), 1.5 is left out (three pixels of 2).
    EXPECT_EQ(perValue.size(), 2u);
    EXPECT_DOUBLE_EQ(perValue.at(1), 4 * 100.0);
    EXPECT_DOUBLE_EQ(perValue.at(2), 3 * 100.0);
    EXPECT_EQ(result.layer->attributeDefinitions().size(), 1);
    EXPECT_EQ(result.layer->attributeDefinitions()[0].type, 1);
    EXPECT_FALSE(result.coordinateSystemWkt.isEmpty());

    // Every valid pixel: areas add up to the raster.
    const auto all = toMemory(requestFor(request.rasterPath));
    double total = 0;
    for (const auto& [value, area] : areas(*all.layer, QStringLiteral("value")))
        total += area;
    EXPECT_DOUBLE_EQ(total, 16 * 100.0);
}

TEST_F(RasterPolygonizeTest, Connectivity)
{
    RasterSpec spec;
    spec.width = 3;
    spec.height = 3;
    spec.values = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    RasterPolygonizeRequest request = requestFor(raster(QStringLiteral("d.tif"), spec));
    request.selectedValues = {1};
    request.connectivity = 8;
    EXPECT_EQ(toMemory(request).polygonCount, 1);
    request.connectivity = 4;
    EXPECT_EQ(toMemory(request).polygonCount, 3);
}

TEST_F(RasterPolygonizeTest, NanSelectedWithoutNoData)
{
    RasterSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.floatType = true;
    spec.values = {NaN, NaN, NaN, NaN};
    EXPECT_GE(toMemory(requestFor(raster(QStringLiteral("NaN.tif"), spec))).polygonCount, 1);
    spec.noData = NaN;
    const auto masked = toMemory(requestFor(raster(QStringLiteral("NaN-nodata.tif"), spec)));
    EXPECT_EQ(masked.polygonCount, 0);
    ASSERT_TRUE(masked.layer);
    EXPECT_EQ(masked.layer->count(), 0);
}

TEST_F(RasterPolygonizeTest, CoordinateSystems)
{
    const QString path = raster(QStringLiteral("c.tif"), classes());
    RasterPolygonizeRequest same = requestFor(path);
    same.targetCrs = QStringLiteral("EPSG:32633");
    const auto sameResult = toMemory(same);
    EXPECT_EQ(sameResult.transformedGeometryCount, 0);
    EXPECT_TRUE(sameResult.coordinateSystemWkt.contains(QStringLiteral("UTM zone 33N")));

    RasterPolygonizeRequest other = requestFor(path);
    other.targetCrs = QStringLiteral("EPSG:4326");
    const auto otherResult = toMemory(other);
    EXPECT_EQ(otherResult.transformedGeometryCount, otherResult.polygonCount);
    EXPECT_GT(otherResult.polygonCount, 0);
    const auto extent = otherResult.layer->items().first()->extent();
    EXPECT_GT(extent.xMin(), 14.0); // longitude east of the zone's central meridian minus 1
    EXPECT_LT(extent.xMax(), 16.0);

    RasterSpec bare = classes();
    bare.epsg = 0;
    const QString noCrs = raster(QStringLiteral("nocrs.tif"), bare);
    EXPECT_TRUE(toMemory(requestFor(noCrs)).coordinateSystemWkt.isEmpty());
    RasterPolygonizeRequest needsSource = requestFor(noCrs);
    needsSource.targetCrs = QStringLiteral("EPSG:4326");
    EXPECT_THROW(toMemory(needsSource), std::invalid_argument);
}

TEST_F(RasterPolygonizeTest, RunWritesFilesLikeRunToMemory)
{
    RasterPolygonizeRequest request = requestFor(raster(QStringLiteral("c.tif"), classes()));
    const auto memory = toMemory(request);
    const auto expected = areas(*memory.layer, QStringLiteral("value"));
    const struct {
        const char* driver;
        const char* file;
    } outputs[] = {{"GPKG", "out.gpkg"}, {"ESRI Shapefile", "out.shp"}};
    for (const auto& o : outputs) {
        request.driverName = QString::fromLatin1(o.driver);
        request.outputPath = dir.filePath(QString::fromLatin1(o.file));
        const RasterPolygonizeResult result = RasterPolygonizeAlgorithm::run(request, OperationCancellationToken(), {});
        EXPECT_EQ(result.polygonCount, memory.polygonCount) << o.driver;
        EXPECT_EQ(result.outputPath, request.outputPath);
        const QString listing = Testing::runTool(QStringLiteral("ogrinfo"),
                                                 {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-so"),
                                                  request.outputPath});
        EXPECT_TRUE(listing.contains(QStringLiteral("Feature Count: %1").arg(memory.polygonCount))) << o.driver;
        // Read the polygons back and compare the area per value.
        Ogr::DatasetPtr dataset(GDALDataset::FromHandle(
            GDALOpenEx(request.outputPath.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
        ASSERT_TRUE(dataset);
        std::map<qint64, double> read;
        OGRLayer* layer = dataset->GetLayer(0);
        while (Ogr::FeaturePtr feature{layer->GetNextFeature()})
            read[feature->GetFieldAsInteger64(0)] += feature->GetGeometryRef()->toPolygon()->get_Area();
        EXPECT_EQ(read, expected) << o.driver;

        // A second run replaces the file; without overwrite it fails after polygonising.
        EXPECT_NO_THROW(RasterPolygonizeAlgorithm::run(request, OperationCancellationToken(), {}));
        RasterPolygonizeRequest keep = request;
        keep.overwrite = false;
        try {
            RasterPolygonizeAlgorithm::run(keep, OperationCancellationToken(), {});
            ADD_FAILURE() << "overwrote";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Output already exists.");
        }
    }
    request.driverName = QStringLiteral("NoSuchDriver");
    request.outputPath = dir.filePath(QStringLiteral("none.x"));
    EXPECT_THROW(RasterPolygonizeAlgorithm::run(request, OperationCancellationToken(), {}), std::invalid_argument);

    // runToMemory ignores every output field.
    RasterPolygonizeRequest ignored = requestFor(request.rasterPath);
    ignored.outputPath = QStringLiteral("/nonexistent/dir/x.gpkg");
    ignored.driverName = QStringLiteral("NoSuchDriver");
    ignored.overwrite = false;
    EXPECT_EQ(toMemory(ignored).polygonCount, memory.polygonCount);
}

TEST_F(RasterPolygonizeTest, ValidationSwitchesAndFallback)
{
    const QString path = raster(QStringLiteral("c.tif"), classes());
    RasterPolygonizeRequest request = requestFor(path);
    request.validateGeometries = false;
    request.repairInvalidGeometries = false;
    const auto unchecked = toMemory(request);
    EXPECT_EQ(unchecked.invalidGeometryCount, 0);

    Raster::PolygonCleaner::setForceFallback(true);
    const auto fallback = toMemory(requestFor(path));
    Raster::PolygonCleaner::setForceFallback(false);
    EXPECT_EQ(fallback.polygonCount, unchecked.polygonCount);
    EXPECT_EQ(fallback.invalidGeometryCount, 0);

    // The fallback check refuses a bow-tie; the core engine drops a self-crossing ring whole
    // rather than untangling it, so the fallback repair has nothing to offer and the polygon goes.
    Ogr::GeometryPtr bowTie = Ogr::geometryFromWkb(Testing::wkb(QStringLiteral("POLYGON ((0 0, 10 10, 10 0, 0 10, 0 0))")));
    ASSERT_TRUE(bowTie);
    EXPECT_FALSE(Raster::PolygonCleaner::fallbackIsValid(*bowTie));
    EXPECT_FALSE(Raster::PolygonCleaner::fallbackRepair(*bowTie));
    {
        Raster::PolygonCleaner::setForceFallback(true);
        Raster::CleaningCounts counts;
        EXPECT_FALSE(Raster::PolygonCleaner(true, true, nullptr).clean(bowTie.get(), counts));
        Raster::PolygonCleaner::setForceFallback(false);
        EXPECT_EQ(counts.invalid, 1);
        EXPECT_EQ(counts.warnings,
                  QStringList{QStringLiteral("An invalid polygon could not be repaired and was skipped.")});
    }
    // With GEOS the same polygon is repaired.
    {
        Raster::CleaningCounts counts;
        Ogr::GeometryPtr repaired = Raster::PolygonCleaner(true, true, nullptr).clean(bowTie.get(), counts);
        ASSERT_TRUE(repaired);
        EXPECT_TRUE(repaired->IsValid());
        EXPECT_EQ(counts.repaired, 1);
    }
    // A ring with a repeated vertex passes the fallback check.
    Ogr::GeometryPtr repeated =
        Ogr::geometryFromWkb(Testing::wkb(QStringLiteral("POLYGON ((0 0, 1 0, 1 0, 1 1, 0 1, 0 0))")));
    EXPECT_TRUE(Raster::PolygonCleaner::fallbackIsValid(*repeated));
    Ogr::GeometryPtr square = Ogr::geometryFromWkb(Testing::wkb(QStringLiteral("POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))")));
    EXPECT_TRUE(Raster::PolygonCleaner::fallbackIsValid(*square));
    Ogr::GeometryPtr line = Ogr::geometryFromWkb(Testing::wkb(QStringLiteral("LINESTRING (0 0, 1 1)")));
    EXPECT_FALSE(Raster::PolygonCleaner::fallbackIsValid(*line));

    // With repair off, an invalid polygon is skipped with its warning.
    Raster::CleaningCounts counts;
    const Raster::PolygonCleaner strict(true, false, nullptr);
    EXPECT_FALSE(strict.clean(bowTie.get(), counts));
    EXPECT_EQ(counts.invalid, 1);
    EXPECT_EQ(counts.warnings, QStringList{QStringLiteral("An invalid polygon was skipped because repair is disabled.")});
    EXPECT_FALSE(strict.clean(nullptr, counts));
    EXPECT_EQ(counts.warnings.last(), QStringLiteral("A polygon had no geometry and was skipped."));
}

TEST_F(RasterPolygonizeTest, ProgressAndCancellation)
{
    RasterSpec spec;
    spec.width = 64;
    spec.height = 64;
    for (int i = 0; i < 64 * 64; ++i)
        spec.values.push_back((i * 7919) % 5);
    const QString path = raster(QStringLiteral("big.tif"), spec);
    Testing::ProgressRecorder recorder;
    RasterPolygonizeAlgorithm::runToMemory(requestFor(path), OperationCancellationToken(), recorder.callback());
    ASSERT_FALSE(recorder.reports.isEmpty());
    for (const auto& report : recorder.reports) {
        EXPECT_EQ(report.backend, AnalysisBackend::Gdal);
        EXPECT_GE(report.percent, 0);
        EXPECT_LE(report.percent, 100);
    }
    OperationCancellationSource source;
    source.cancel();
    try {
        RasterPolygonizeAlgorithm::runToMemory(requestFor(path), source.token(), {});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Raster polygonization was cancelled.");
    }
}
