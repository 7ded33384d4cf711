#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/vision/AiSamGisWriter.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace Vantrel::AI {
namespace {

using Testing::errorOf;

constexpr int kGisTestWidth = 200;
constexpr int kGisTestHeight = 100;
const double kGisTestTransform[6] = {500000, 10, 0, 5000000, 0, -10};

// A Byte GeoTIFF of 200 x 100 pixels, north-up, EPSG:32632 unless told otherwise.
void gisTestRaster(const QString& path, bool transform = true, bool crs = true)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), kGisTestWidth,
                                 kGisTestHeight, 1, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    if (transform) {
        double g[6];
        std::copy(kGisTestTransform, kGisTestTransform + 6, g);
        GDALSetGeoTransform(ds, g);
    }
    if (crs) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32632);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
    }
    GDALClose(ds);
}

QString gisTestWkt(const QString& path)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    const QString wkt = QString::fromUtf8(GDALGetProjectionRef(ds));
    GDALClose(ds);
    return wkt;
}

// A VRT over the test raster with its own transform and SRS text.
QString gisTestVrt(const QString& dir, const char* name, const QString& source, const char* transform,
                   const char* srs)
{
    const QString path = dir + "/" + name + ".vrt";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray xml = "<VRTDataset rasterXSize=\"200\" rasterYSize=\"100\">";
    if (srs)
        xml += QByteArray("<SRS>") + srs + "</SRS>";
    xml += QByteArray("<GeoTransform>") + transform + "</GeoTransform>";
    xml += "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">"
        + source.toUtf8() + "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>";
    file.write(xml);
    return path;
}

// A mask grid of m x k cells with the cells of [c0, c1) x [r0, r1) set.
QByteArray gisTestMask(int m, int k, int c0, int r0, int c1, int r1)
{
    QByteArray mask(m * k, '\0');
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            mask[r * m + c] = 1;
    return mask;
}

AiSamTextInstance gisTestInstance(double score, const QByteArray& mask)
{
    AiSamTextInstance instance;
    instance.score = score;
    instance.mask = mask;
    return instance;
}

class AiSamGisWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_source = m_dir.path() + "/source.tif";
        gisTestRaster(m_source);
        m_wkt = gisTestWkt(m_source);
    }

    AiSamGisOptions options(const char* name = "product") const
    {
        AiSamGisOptions o;
        o.outputDirectory = m_dir.path() + "/out/" + name;
        o.prompt = "roof";
        return o;
    }

    // A processed tile whose mask grid is the tile itself unless m, k are given.
    AiSamTileResult tile(int x, int y, int w, int h, QList<AiSamTextInstance> instances = {}, int m = 0,
                         int k = 0) const
    {
        AiSamTileResult t;
        t.window = AiTileWindow{0, 0, x, y, w, h};
        AiSamTextResult& r = t.result;
        r.width = w;
        r.height = h;
        r.maskWidth = m ? m : w;
        r.maskHeight = k ? k : h;
        const double* g = kGisTestTransform;
        r.geoTransform = {g[0] + x * g[1] + y * g[2], g[1], g[2], g[3] + x * g[4] + y * g[5], g[4], g[5]};
        r.projectionWkt = m_wkt;
        r.window = t.window;
        r.validityMask = QByteArray(w * h, '\1');
        r.validPixels = w * h;
        r.instances = instances;
        return t;
    }

    static SamGisWriterStaging staging(const AiSamGisWriter& writer) { return SamGisWriterAccess::staging(writer); }

    // The one staging folder beside destinations in parent; found by listing, so that nothing
    // flushes the writer's rasters first.
    static QString onlyStagingFolder(const QString& parent)
    {
        const QStringList folders = QDir(parent).entryList({".sam3-*"}, QDir::Dirs | QDir::Hidden);
        EXPECT_EQ(folders.size(), 1);
        return folders.size() == 1 ? QDir(parent).filePath(folders.first()) : QString();
    }

    // What one consume of an 8 x 8 tile at the origin leaves on disk.
    qint64 stagingBytesOfOneTile(const AiSamGisOptions& o) const
    {
        AiSamGisWriter writer(m_source, o);
        writer.consume(tile(0, 0, 8, 8));
        qint64 bytes = 0;
        const QString folder = onlyStagingFolder(QFileInfo(o.outputDirectory).absolutePath());
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            bytes += file.size();
        return bytes;
    }

    // A 600 x 300 source like the test raster, wider and taller than one 256-pixel block of the
    // writer's rasters.
    QString wideSource() const
    {
        const QString path = m_dir.path() + "/wide.tif";
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 600, 300, 1, GDT_Byte,
                                     nullptr);
        EXPECT_NE(ds, nullptr);
        if (!ds)
            return path;
        double g[6];
        std::copy(kGisTestTransform, kGisTestTransform + 6, g);
        GDALSetGeoTransform(ds, g);
        GDALSetProjection(ds, m_wkt.toUtf8().constData());
        GDALClose(ds);
        return path;
    }

    // The summary of a finished 600 x 300 run of 100-pixel tiles, two instances each.
    static AiSamTiledSummary wideSummary()
    {
        AiSamTiledSummary summary;
        summary.width = 600;
        summary.height = 300;
        summary.plannedTiles = summary.processedTiles = 18;
        summary.observations = 36;
        summary.completed = true;
        return summary;
    }

    QTemporaryDir m_dir;
    QString m_source;
    QString m_wkt;
};

TEST_F(AiSamGisWriterTest, DestinationMustBeNewBeforeGdalIsTouched)
{
    const QString absent = m_dir.path() + "/absent.tif";
    const QString file = m_dir.path() + "/file";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString dangling = m_dir.path() + "/dangling";
    ASSERT_EQ(::symlink((m_dir.path() + "/nowhere").toUtf8().constData(), dangling.toUtf8().constData()), 0);
    for (const QString& destination : {file, m_dir.path(), dangling, QString("/"), m_dir.path() + "/x/.."}) {
        AiSamGisOptions o = options();
        o.outputDirectory = destination;
        // The source does not exist: the destination is refused first.
        EXPECT_EQ(errorOf([&] { AiSamGisWriter(absent, o); }), "SAM3 GIS destination must be a new directory.")
            << destination.toStdString();
    }
    EXPECT_EQ(errorOf([&] { AiSamGisWriter(absent, options()); }), "Cannot open SAM3 GIS source.");
}

TEST_F(AiSamGisWriterTest, SetUpChecksComeInOrder)
{
    const auto error = [](const QString& source, const AiSamGisOptions& o) {
        return errorOf([&] { AiSamGisWriter(source, o); });
    };
    AiSamGisOptions budget = options();
    budget.outputDirectory = " ";
    budget.executionOptions.workingBufferBytes = 0;
    EXPECT_EQ(error(m_source, budget), "Invalid SAM3 execution budget.");
    AiSamGisOptions blank = options();
    blank.outputDirectory = " \t";
    blank.mergeIou = 0;
    EXPECT_EQ(error(m_source, blank), "SAM3 GIS output directory is required.");

    const std::vector<std::function<void(AiSamGisOptions&)>> limits{
        [](AiSamGisOptions& o) { o.mergeIou = 0; },
        [](AiSamGisOptions& o) { o.mergeIou = 1.0000001; },
        [](AiSamGisOptions& o) { o.mergeIou = std::numeric_limits<double>::quiet_NaN(); },
        [](AiSamGisOptions& o) { o.minimumMergePixels = 0; },
        [](AiSamGisOptions& o) { o.minimumRegionPixels = 0; },
        [](AiSamGisOptions& o) { o.maximumObservations = 0; },
        [](AiSamGisOptions& o) { o.maximumObservations = 1000001; },
        [](AiSamGisOptions& o) { o.maximumOutputPixels = 0; },
        [](AiSamGisOptions& o) { o.stagingDiskBudgetBytes = 0; },
        [](AiSamGisOptions& o) { o.exportBufferBytes = 0; },
    };
    for (std::size_t i = 0; i < limits.size(); ++i) {
        AiSamGisOptions o = options();
        o.prompt = QString(5000, 'x');
        limits[i](o);
        EXPECT_EQ(error(m_source, o), "Invalid SAM3 GIS limits.") << i;
    }
    AiSamGisOptions prompt = options();
    prompt.prompt = QString(4097, 'x');
    EXPECT_EQ(error(m_source, prompt), "SAM3 GIS prompt is too long.");
    prompt.prompt = QString(4096, 'x');
    EXPECT_EQ(error(m_source, prompt), "no error");

    struct Window
    {
        AiTileWindow window;
        const char* error;
    };
    const std::vector<Window> windows{
        {{0, 0, 1, 0, 200, 100}, "SAM3 window is outside the raster."},
        {{0, 0, 0, 0, 201, 100}, "SAM3 window is outside the raster."},
        {{0, 0, -1, 0, 10, 10}, "SAM3 window is outside the raster."},
        {{0, 0, 0, 0, 0, 10}, "SAM3 window is outside the raster."},
        {{5, 9, 0, 0, 200, 100}, "no error"},
    };
    int n = 0;
    for (const Window& w : windows) {
        AiSamGisOptions o = options(("window" + std::to_string(n++)).c_str());
        o.outputWindow = w.window;
        EXPECT_EQ(error(m_source, o), w.error) << n;
    }
    // 17 bytes a pixel: 1700 bytes admit 100 pixels, not 101.
    AiSamGisOptions staged = options("staged");
    staged.stagingDiskBudgetBytes = 1700;
    staged.outputWindow = AiTileWindow{0, 0, 0, 0, 101, 1};
    EXPECT_EQ(error(m_source, staged), "SAM3 GIS output exceeds its pixel/staging admission limit.");
    staged.maximumOutputPixels = 99;
    staged.outputWindow = AiTileWindow{0, 0, 0, 0, 10, 10};
    EXPECT_EQ(error(m_source, staged), "SAM3 GIS output exceeds its pixel/staging admission limit.");
    staged.maximumOutputPixels = 100;
    EXPECT_EQ(error(m_source, staged), "no error");

    const QString bare = m_dir.path() + "/bare.tif";
    gisTestRaster(bare, false, true);
    EXPECT_EQ(error(bare, options("bare")), "SAM3 GIS output requires an affine transform.");
    const QString noCrs = m_dir.path() + "/nocrs.tif";
    gisTestRaster(noCrs, true, false);
    EXPECT_EQ(error(noCrs, options("nocrs")), "SAM3 GIS output requires a source CRS.");
    const QString singular =
        gisTestVrt(m_dir.path(), "singular", m_source, "500000, 10, 10, 5000000, 10, 10", "EPSG:32632");
    EXPECT_EQ(error(singular, options("singular")), "SAM3 GIS source transform is singular.");
    const QString huge = gisTestVrt(m_dir.path(), "infinite", m_source, "500000, inf, 0, 5000000, 0, -10", "EPSG:32632");
    EXPECT_EQ(error(huge, options("infinite")), "Nonfinite SAM3 source transform.");
    // GDAL drops a CRS it cannot read when it opens the dataset, so it arrives empty.
    const QString unreadable = gisTestVrt(m_dir.path(), "unreadable", m_source, "500000, 10, 0, 5000000, 0, -10",
                                          "PROJCS[\"bad\",GEOGCS[\"x\"]]");
    EXPECT_EQ(error(unreadable, options("unreadable")), "SAM3 GIS output requires a source CRS.");
    // Nothing of the failed set-ups is left beside the destinations.
    EXPECT_EQ(QDir(m_dir.path() + "/out").entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{});
}

TEST_F(AiSamGisWriterTest, StagingLivesBesideTheDestinationUntilDestroyed)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{7, 7, 10, 20, 150, 60};
    QString folder;
    {
        AiSamGisWriter writer(m_source, o);
        const SamGisWriterStaging s = staging(writer);
        folder = s.stagingDirectory;
        EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(s.destination).absolutePath());
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(".sam3-"));
        EXPECT_EQ(QFileInfo(folder).fileName().size(), 12);
        EXPECT_FALSE(QFileInfo::exists(s.destination));
        QStringList files = QDir(folder).entryList(QDir::Files);
        files.sort();
        EXPECT_EQ(files, (QStringList{"coverage-work.tif", "labels-work.tif", "scores-work.tif"}));
        EXPECT_EQ(s.window.x, 10);
        EXPECT_EQ(s.window.width, 150);
        EXPECT_EQ(s.outputGeoTransform, (QList<double>{500100, 10, 0, 4999800, 0, -10}));
        // Never-written pixels read 0; the sentinel observation is in place.
        EXPECT_EQ(s.labels, std::vector<std::int32_t>(150 * 60, 0));
        EXPECT_EQ(s.coverage, std::vector<std::uint8_t>(150 * 60, 0));
        ASSERT_EQ(s.observations.size(), 1u);
        EXPECT_EQ(s.observations[0].parent, 0);
        EXPECT_EQ(s.observations[0].observations, 1);

        // The moved-to writer owns the staging; the moved-from one only goes away.
        AiSamGisWriter moved(std::move(writer));
        EXPECT_EQ(staging(moved).stagingDirectory, folder);
        EXPECT_TRUE(QFileInfo::exists(folder));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(AiSamGisWriterTest, TilesMustMatchTheOutputArea)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{0, 0, 10, 10, 100, 50};
    const auto error = [&](const AiSamTileResult& t) {
        AiSamGisWriter writer(m_source, o);
        return errorOf([&] { writer.consume(t); });
    };
    EXPECT_EQ(error(tile(10, 10, 100, 50)), "no error");
    EXPECT_EQ(error(tile(9, 10, 20, 20)), "SAM3 GIS tile is outside the output area.");
    EXPECT_EQ(error(tile(91, 10, 20, 20)), "SAM3 GIS tile is outside the output area.");
    EXPECT_EQ(error(tile(10, 41, 20, 20)), "SAM3 GIS tile is outside the output area.");

    AiSamTileResult validity = tile(10, 10, 20, 20);
    validity.result.validityMask.chop(1);
    EXPECT_EQ(error(validity), "Invalid SAM3 GIS tile layout.");
    AiSamTileResult grid = tile(10, 10, 20, 20, {}, 32769, 1);
    EXPECT_EQ(error(grid), "Invalid SAM3 GIS tile layout.");
    AiSamTileResult shifted = tile(10, 10, 20, 20);
    shifted.result.window.x = 11;
    EXPECT_EQ(error(shifted), "Invalid SAM3 GIS tile layout.");
    AiSamTileResult bare = tile(10, 10, 20, 20);
    bare.result.geoTransform.clear();
    EXPECT_EQ(error(bare), "SAM3 GIS tile lacks georeferencing.");

    // Relative tolerance 1e-12, with 1 as the least magnitude.
    for (const auto& [offset, expected] : std::vector<std::pair<double, const char*>>{
             {1e-13, "no error"}, {1e-11, "SAM3 GIS tile transform differs from the source."}}) {
        AiSamTileResult t = tile(10, 10, 20, 20);
        t.result.geoTransform[2] += offset;
        EXPECT_EQ(error(t), expected) << offset;
    }
    AiSamTileResult nan = tile(10, 10, 20, 20);
    nan.result.geoTransform[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(error(nan), "SAM3 GIS tile transform differs from the source.");

    // The same CRS in another WKT form passes; another CRS does not.
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    char* wkt = nullptr;
    const char* wkt2[] = {"FORMAT=WKT2_2019", nullptr};
    OSRExportToWktEx(srs, &wkt, wkt2);
    AiSamTileResult equivalent = tile(10, 10, 20, 20);
    equivalent.result.projectionWkt = QString::fromUtf8(wkt);
    CPLFree(wkt);
    ASSERT_NE(equivalent.result.projectionWkt, m_wkt);
    EXPECT_EQ(error(equivalent), "no error");
    OSRImportFromEPSG(srs, 32633);
    OSRExportToWkt(srs, &wkt);
    AiSamTileResult other = tile(10, 10, 20, 20);
    other.result.projectionWkt = QString::fromUtf8(wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    EXPECT_EQ(error(other), "SAM3 GIS tile CRS differs from the source.");
    AiSamTileResult garbage = tile(10, 10, 20, 20);
    garbage.result.projectionWkt = "not a CRS";
    EXPECT_EQ(error(garbage), "SAM3 GIS tile CRS differs from the source.");

    AiSamTileResult skipped = tile(10, 10, 20, 20, {gisTestInstance(0.5, gisTestMask(20, 20, 0, 0, 2, 2))});
    skipped.result.skipped = true;
    EXPECT_EQ(error(skipped), "Skipped SAM3 tile contains instances.");
    for (const double score : {-0.1, 1.1, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(error(tile(10, 10, 20, 20, {gisTestInstance(score, gisTestMask(20, 20, 0, 0, 2, 2))})),
                  "Invalid SAM3 GIS instance.");
    EXPECT_EQ(error(tile(10, 10, 20, 20, {gisTestInstance(0.5, QByteArray(399, '\0'))})), "Invalid SAM3 GIS instance.");
    AiSamTileResult binary = tile(10, 10, 20, 20);
    binary.result.validityMask[3] = 2;
    EXPECT_EQ(error(binary), "Nonbinary SAM3 source validity.");
    AiSamTileResult counted = tile(10, 10, 20, 20);
    counted.result.validPixels = 399;
    EXPECT_EQ(error(counted), "SAM3 tile valid-pixel count differs.");
    QByteArray three = gisTestMask(20, 20, 0, 0, 2, 2);
    three[7] = 3;
    EXPECT_EQ(error(tile(10, 10, 20, 20, {gisTestInstance(0.5, three)})), "Nonbinary SAM3 instance mask.");

    // 24 bytes a pixel and 256 a table record: 400 pixels and 2 records need 10112 bytes.
    o.executionOptions.workingBufferBytes = 10111;
    EXPECT_EQ(error(tile(10, 10, 20, 20, {gisTestInstance(0.5, gisTestMask(20, 20, 0, 0, 2, 2))})),
              "SAM3 GIS tile exceeds the export buffer budget.");
    o.executionOptions.workingBufferBytes = 10112;
    EXPECT_EQ(error(tile(10, 10, 20, 20, {gisTestInstance(0.5, gisTestMask(20, 20, 0, 0, 2, 2))})), "no error");
}

TEST_F(AiSamGisWriterTest, CoverageLabelsAndOwnership)
{
    AiSamGisOptions o = options();
    AiSamGisWriter writer(m_source, o);
    // A skipped tile marks valid pixels 3 / -1 and invalid ones 2 / -1.
    AiSamTileResult skipped = tile(0, 0, 10, 10);
    skipped.result.skipped = true;
    skipped.result.validityMask[0] = 0;
    skipped.result.validPixels = 99;
    writer.consume(skipped);
    SamGisWriterStaging s = staging(writer);
    EXPECT_EQ(s.coverage[0], 2);
    EXPECT_EQ(s.labels[0], -1);
    EXPECT_EQ(s.coverage[1], 3);
    EXPECT_EQ(s.labels[1], -1);
    EXPECT_EQ(s.skippedTilesConsumed, 1);

    // A processed tile over part of it: coverage 1, label 0 unless an instance claims the pixel.
    // Instance 1 (score 0.5) takes pixels (0..3, 0..3) of the tile at (5, 0); instance 2 at an
    // equal score overlaps it and keeps out; instance 3 with a higher score takes (2..5, 2..5).
    AiSamTileResult processed = tile(5, 0, 10, 10,
                                     {gisTestInstance(0.5, gisTestMask(10, 10, 0, 0, 4, 4)),
                                      gisTestInstance(0.5, gisTestMask(10, 10, 3, 0, 6, 1)),
                                      gisTestInstance(0.75, gisTestMask(10, 10, 2, 2, 6, 6))});
    processed.result.validityMask[5] = 0;
    processed.result.validPixels = 99;
    writer.consume(processed);
    s = staging(writer);
    const auto at = [&](int x, int y) { return std::size_t(y) * kGisTestWidth + std::size_t(x); };
    EXPECT_EQ(s.coverage[at(1, 0)], 3);
    EXPECT_EQ(s.coverage[at(5, 9)], 1);
    EXPECT_EQ(s.labels[at(9, 9)], 0) << "skipped before, processed now, claimed by no instance";
    EXPECT_EQ(s.labels[at(14, 9)], 0);
    EXPECT_EQ(s.coverage[at(10, 0)], 2);
    EXPECT_EQ(s.labels[at(10, 0)], -1);
    EXPECT_EQ(s.labels[at(5, 0)], 1);
    EXPECT_EQ(s.labels[at(8, 0)], 1) << "the equal score keeps the first owner";
    EXPECT_EQ(s.labels[at(9, 0)], 2);
    EXPECT_EQ(s.labels[at(7, 3)], 3);
    EXPECT_EQ(s.scores[at(7, 3)], 0.75);
    ASSERT_EQ(s.observations.size(), 4u);
    // Observation 1 had 16 pixels and lost the 4 of (2..3, 2..3) to observation 3.
    EXPECT_EQ(s.observations[1].pixelCount, 12);
    // Its third pixel is invalid in the source.
    EXPECT_EQ(s.observations[2].pixelCount, 1);
    EXPECT_EQ(s.observations[3].pixelCount, 16);
    EXPECT_EQ(s.instancesConsumed, 3);
    EXPECT_EQ(s.tilesConsumed, 2);

    // A tile that calls a pixel invalid where an earlier one said valid.
    AiSamTileResult disagree = tile(0, 0, 10, 10);
    disagree.result.validityMask[0] = 0;
    disagree.result.validityMask[1] = 0;
    disagree.result.validPixels = 98;
    EXPECT_EQ(errorOf([&] { writer.consume(disagree); }), "Overlapping SAM3 tiles disagree on source validity.");
    EXPECT_EQ(errorOf([&] { writer.consume(tile(0, 0, 10, 10)); }), "SAM3 GIS writer is no longer writable.");
    EXPECT_TRUE(staging(writer).failed);
}

TEST_F(AiSamGisWriterTest, EmptyInstancesCountTowardTheObservationLimit)
{
    AiSamGisOptions o = options();
    o.maximumObservations = 3;
    o.minimumRegionPixels = 2;
    AiSamGisWriter writer(m_source, o);
    // No 1-cell; 1-cells only on invalid pixels; fewer pixels than the region minimum.
    AiSamTileResult t = tile(0, 0, 10, 10,
                             {gisTestInstance(0.5, QByteArray(100, '\0')),
                              gisTestInstance(0.5, gisTestMask(10, 10, 0, 0, 1, 1)),
                              gisTestInstance(0.5, gisTestMask(10, 10, 5, 5, 6, 6))});
    t.result.validityMask[0] = 0;
    t.result.validPixels = 99;
    writer.consume(t);
    const SamGisWriterStaging s = staging(writer);
    EXPECT_EQ(s.observations.size(), 1u);
    EXPECT_EQ(s.instancesConsumed, 3);
    EXPECT_EQ(errorOf([&] { writer.consume(tile(20, 0, 10, 10, {gisTestInstance(0.5, QByteArray(100, '\0'))})); }),
              "SAM3 GIS observation limit exceeded.");
}

TEST_F(AiSamGisWriterTest, SplitObjectsMergeIntoTheLowerId)
{
    struct Case
    {
        const char* name;
        qint64 minimumMergePixels;
        bool merged;
    };
    for (const Case& c : {Case{"merged", 8, true}, Case{"too few shared pixels", 1000, false}}) {
        SCOPED_TRACE(c.name);
        AiSamGisOptions o = options(c.name);
        o.minimumMergePixels = c.minimumMergePixels;
        AiSamGisWriter writer(m_source, o);
        // Tiles of 64 x 64 at x 0 and x 32, masks on a 288 x 288 grid (4.5 cells a pixel). The
        // object covers raster columns 20-69 of rows 10-29: the first tile sees 20-63, the second
        // 32-69, sharing 32-63.
        const auto cells = [](int pixel) { return pixel * 288 / 64; };
        writer.consume(tile(0, 0, 64, 64, {gisTestInstance(0.6, gisTestMask(288, 288, cells(20), cells(10), 288, cells(30)))},
                            288, 288));
        writer.consume(tile(32, 0, 64, 64,
                            {gisTestInstance(0.4, gisTestMask(288, 288, 0, cells(10), cells(38), cells(30)))}, 288,
                            288));
        const SamGisWriterStaging s = staging(writer);
        ASSERT_EQ(s.observations.size(), 3u);
        EXPECT_EQ(s.mergedObservations, c.merged ? 1 : 0);
        EXPECT_EQ(s.observations[2].parent, c.merged ? 1 : 2);
        EXPECT_EQ(s.observations[1].parent, 1);
        const std::size_t row = 20 * kGisTestWidth;
        EXPECT_EQ(s.labels[row + 40], 1) << "the first observation keeps the shared pixels at its higher score";
        EXPECT_EQ(s.labels[row + 66], 2);
        if (c.merged) {
            EXPECT_EQ(s.observations[1].observations, 2);
            EXPECT_EQ(s.observations[1].pixelCount, 50 * 20);
            EXPECT_EQ(s.observations[1].scoreMax, 0.6);
        } else {
            EXPECT_EQ(s.observations[1].pixelCount, 44 * 20);
            EXPECT_EQ(s.observations[2].pixelCount, 6 * 20);
        }
    }
}

TEST_F(AiSamGisWriterTest, UnionFindInvariantHoldsOverManyObservations)
{
    AiSamGisOptions o = options();
    o.minimumMergePixels = 2;
    o.mergeIou = 0.3;
    AiSamGisWriter writer(m_source, o);
    std::mt19937 random(217);
    std::uniform_int_distribution<int> position(0, 3);
    std::uniform_int_distribution<int> cell(0, 7);
    std::uniform_int_distribution<int> percent(0, 100);
    qint64 created = 0;
    while (created < 2000) {
        // Tiles of 64 x 40 on a grid with overlap, masks on an 8 x 8 grid.
        const int x = position(random) * 45;
        const int y = position(random) * 20;
        QList<AiSamTextInstance> instances;
        for (int i = 0; i < 25; ++i) {
            const int c0 = cell(random);
            const int r0 = cell(random);
            const int c1 = std::min(8, c0 + 1 + cell(random) / 2);
            const int r1 = std::min(8, r0 + 1 + cell(random) / 2);
            instances.append(gisTestInstance(percent(random) / 100.0, gisTestMask(8, 8, c0, r0, c1, r1)));
        }
        writer.consume(tile(x, y, 64, 40, instances, 8, 8));
        created = qint64(staging(writer).observations.size()) - 1;
    }
    const SamGisWriterStaging s = staging(writer);
    EXPECT_GT(s.mergedObservations, 0);
    std::map<std::int32_t, qint64> owned;
    const auto root = [&s](std::int32_t id) {
        while (s.observations[std::size_t(id)].parent != id)
            id = s.observations[std::size_t(id)].parent;
        return id;
    };
    for (const std::int32_t label : s.labels) {
        if (label > 0)
            owned[root(label)] += 1;
    }
    qint64 observationsInSets = 0;
    for (std::size_t id = 0; id < s.observations.size(); ++id) {
        const SamObservation& record = s.observations[id];
        EXPECT_LE(record.parent, std::int32_t(id));
        if (record.parent == std::int32_t(id) && id > 0) {
            EXPECT_EQ(record.pixelCount, owned[std::int32_t(id)]) << id;
            observationsInSets += record.observations;
        }
    }
    EXPECT_EQ(observationsInSets, created);
}

TEST_F(AiSamGisWriterTest, TrackerSelectionsBecomeOneInstance)
{
    const auto tracker = [this](double quality, std::int32_t value = 1) {
        AiSamTrackerResult r;
        r.width = 4;
        r.height = 3;
        r.bandCount = 1;
        r.dataType = AiTensorDataType::Int32;
        std::vector<std::int32_t> pixels(12, 0);
        pixels[5] = value;
        pixels[6] = 1;
        r.data = QByteArray(reinterpret_cast<const char*>(pixels.data()), 48);
        r.geoTransform = {500000 + 30 * 10, 10, 0, 5000000 - 20 * 10, 0, -10};
        r.projectionWkt = m_wkt;
        r.maskQualities = {0.1, quality, 0.3};
        r.selectedMask = 1;
        r.window = AiTileWindow{0, 0, 30, 20, 4, 3};
        r.validityMask = QByteArray(12, '\1');
        return r;
    };
    for (const auto& [quality, stored] : std::vector<std::pair<double, double>>{{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}}) {
        AiSamGisWriter writer(m_source, options(("tracker" + std::to_string(stored)).c_str()));
        writer.consume(tracker(quality));
        const SamGisWriterStaging s = staging(writer);
        EXPECT_EQ(s.scores[std::size_t(21) * kGisTestWidth + 31], stored);
        EXPECT_EQ(s.labels[std::size_t(21) * kGisTestWidth + 31], 1);
        EXPECT_EQ(s.labels[std::size_t(21) * kGisTestWidth + 30], 0);
        EXPECT_EQ(s.observations[1].pixelCount, 2);
        EXPECT_EQ(s.provenance.value("score_kind").toString(), "tracker_iou_quality_clamped");
    }
    const auto error = [&](const AiSamTrackerResult& r) {
        AiSamGisWriter writer(m_source, options("tracker-errors"));
        const std::string first = errorOf([&] { writer.consume(r); });
        EXPECT_EQ(errorOf([&] { writer.consume(tracker(0.5)); }), "SAM3 GIS writer is no longer writable.");
        return first;
    };
    AiSamTrackerResult index = tracker(0.5);
    index.selectedMask = 3;
    EXPECT_EQ(error(index), "Invalid tracker GIS mask.");
    AiSamTrackerResult type = tracker(0.5);
    type.dataType = AiTensorDataType::Float32;
    EXPECT_EQ(error(type), "Invalid tracker GIS mask.");
    AiSamTrackerResult shortData = tracker(0.5);
    shortData.data.chop(4);
    EXPECT_EQ(error(shortData), "Invalid tracker GIS mask.");
    EXPECT_EQ(error(tracker(std::numeric_limits<double>::infinity())), "Nonfinite tracker GIS quality.");
    EXPECT_EQ(error(tracker(0.5, 2)), "Tracker GIS selection must be binary.");
    EXPECT_EQ(error(tracker(0.5, -1)), "Tracker GIS selection must be binary.");
}

// Runs a GDAL command-line tool; empty when it is not installed.
QByteArray gisTestTool(const char* tool, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (path.isEmpty())
        return {};
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return process.readAllStandardOutput();
}

TEST_F(AiSamGisWriterTest, StagingRastersAsGdalToolsSeeThem)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{0, 0, 20, 10, 100, 60};
    AiSamGisWriter writer(m_source, o);
    AiSamTileResult skipped = tile(20, 10, 30, 20);
    skipped.result.skipped = true;
    writer.consume(skipped);
    AiSamTileResult t = tile(60, 10, 40, 40, {gisTestInstance(0.8, gisTestMask(4, 4, 1, 1, 3, 3))}, 4, 4);
    t.result.validityMask[0] = 0;
    t.result.validPixels -= 1;
    writer.consume(t);
    const SamGisWriterStaging s = staging(writer);
    const QString labels = s.stagingDirectory + "/labels-work.tif";
    const QByteArray json = gisTestTool("gdalinfo", {"-json", "-checksum", labels});
    if (json.isEmpty())
        GTEST_SKIP() << "gdalinfo is not installed";
    const QJsonObject info = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(info.value("size").toArray(), (QJsonArray{100, 60}));
    const QJsonObject band = info.value("bands").toArray().at(0).toObject();
    EXPECT_EQ(band.value("block").toArray(), (QJsonArray{256, 256}));
    EXPECT_EQ(band.value("type").toString(), "Int32");
    EXPECT_FALSE(band.contains("noDataValue"));
    EXPECT_TRUE(band.contains("checksum"));
    EXPECT_EQ(info.value("metadata").toObject().value("IMAGE_STRUCTURE").toObject().value("COMPRESSION").toString(),
              "DEFLATE");
    EXPECT_EQ(info.value("geoTransform").toArray(), (QJsonArray{500200, 10, 0, 4999900, 0, -10}));
    const QJsonObject scoresInfo =
        QJsonDocument::fromJson(gisTestTool("gdalinfo", {"-json", s.stagingDirectory + "/scores-work.tif"})).object();
    EXPECT_EQ(scoresInfo.value("bands").toArray().at(0).toObject().value("type").toString(), "Float64");

    // Labels and coverage codes, pixel by pixel, as gdallocationinfo reads them from disk.
    struct Probe
    {
        int x, y, label, coverage;
    };
    for (const Probe& p : {Probe{0, 0, -1, 3}, Probe{40, 0, -1, 2}, Probe{41, 0, 0, 1}, Probe{55, 15, 1, 1},
                           Probe{5, 40, 0, 0}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const QStringList at{QString::number(p.x), QString::number(p.y)};
        EXPECT_EQ(gisTestTool("gdallocationinfo", QStringList{"-valonly", labels} + at).trimmed(),
                  QByteArray::number(p.label));
        EXPECT_EQ(gisTestTool("gdallocationinfo", QStringList{"-valonly", s.stagingDirectory + "/coverage-work.tif"} + at)
                      .trimmed(),
                  QByteArray::number(p.coverage));
        EXPECT_EQ(s.labels[std::size_t(p.y) * 100 + std::size_t(p.x)], p.label);
    }
}

TEST_F(AiSamGisWriterTest, CancellationMidTileLeavesAFailedWriter)
{
    AiSamGisOptions o = options();
    int seen = 0;
    // Checks of one tile: the start, the first pixel pass, the instance, then every 32 rows of
    // its counting pass; the fifth falls on row 32 of that pass.
    o.cancellationRequested = [&seen] { return ++seen >= 5; };
    AiSamGisWriter writer(m_source, o);
    seen = 0;
    const AiSamTileResult t = tile(0, 0, 100, 100, {gisTestInstance(0.5, gisTestMask(100, 100, 0, 0, 50, 100))});
    try {
        writer.consume(t);
        ADD_FAILURE() << "not stopped";
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::Cancelled);
    }
    EXPECT_EQ(seen, 5);
    const SamGisWriterStaging s = staging(writer);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.tilesConsumed, 0);
    EXPECT_EQ(s.labels[0], 0) << "nothing was written back";
    EXPECT_EQ(errorOf([&] { writer.consume(t); }), "SAM3 GIS writer is no longer writable.");
}

TEST_F(AiSamGisWriterTest, StagingFilesStayWithinTheirDiskBudget)
{
    AiSamGisOptions o = options("measure");
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
    const qint64 bytes = stagingBytesOfOneTile(o);
    ASSERT_GT(bytes, 17 * 64);
    // Admitted (17 bytes a pixel), but the staging files pass the budget once a tile is in.
    o.outputDirectory = m_dir.path() + "/out/tight";
    o.stagingDiskBudgetBytes = bytes - 1;
    AiSamGisWriter tight(m_source, o);
    EXPECT_EQ(errorOf([&] { tight.consume(tile(0, 0, 8, 8)); }), "SAM3 GIS staging disk budget exceeded.");
    EXPECT_TRUE(staging(tight).failed);
    o.outputDirectory = m_dir.path() + "/out/enough";
    o.stagingDiskBudgetBytes = bytes;
    AiSamGisWriter enough(m_source, o);
    EXPECT_EQ(errorOf([&] { enough.consume(tile(0, 0, 8, 8)); }), "no error");
}


TEST_F(AiSamGisWriterTest, StagingDiskBudgetWalksHiddenAndNestedFiles)
{
    AiSamGisOptions o = options("measure");
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
    const qint64 bytes = stagingBytesOfOneTile(o);
    QFile outside(m_dir.path() + "/outside.bin");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(QByteArray(200, 'x'));
    outside.close();
    QDir().mkpath(m_dir.path() + "/outside-folder");
    QFile::copy(outside.fileName(), m_dir.path() + "/outside-folder/blob");

    struct Case
    {
        const char* name;
        std::function<void(const QString& folder)> add;
        const char* error;
    };
    const auto write = [](const QString& path, int size) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(size, 'x'));
    };
    const std::vector<Case> cases{
        {"small file", [&](const QString& f) { write(f + "/note", 50); }, "no error"},
        {"hidden nested file",
         [&](const QString& f) {
             QDir().mkpath(f + "/.hidden/deeper");
             write(f + "/.hidden/deeper/blob", 200);
         },
         "SAM3 GIS staging disk budget exceeded."},
        {"link to a file", [&](const QString& f) { QFile::link(outside.fileName(), f + "/link"); },
         "SAM3 GIS staging disk budget exceeded."},
        {"link to a folder", [&](const QString& f) { QFile::link(m_dir.path() + "/outside-folder", f + "/folder"); },
         "no error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A parent of its own, so that the staging folder is found without flushing the rasters.
        const QString parent = m_dir.path() + "/" + c.name;
        o.outputDirectory = parent + "/product";
        o.stagingDiskBudgetBytes = bytes + 100;
        AiSamGisWriter writer(m_source, o);
        writer.consume(tile(0, 0, 8, 8));
        c.add(onlyStagingFolder(parent));
        EXPECT_EQ(errorOf([&] { writer.consume(tile(0, 0, 8, 8)); }), c.error);
    }
}


// A summary of exactly what a writer over the 200 x 100 test raster consumed.
AiSamTiledSummary gisFinishSummary(std::int64_t tiles, std::int64_t instances, std::int64_t skipped = 0)
{
    AiSamTiledSummary summary;
    summary.width = kGisTestWidth;
    summary.height = kGisTestHeight;
    summary.plannedTiles = tiles;
    summary.processedTiles = tiles;
    summary.skippedTiles = skipped;
    summary.observations = instances;
    summary.completed = true;
    return summary;
}

QJsonObject gisFinishManifest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

struct GisFinishFeature
{
    std::int64_t id = 0;
    double scoreMax = 0;
    std::int64_t observations = 0;
    std::int64_t pixels = 0;
    bool areaNull = false;
    double area = 0;
    std::string prompt, modelId, revision;
    int polygons = 0;
    bool valid = false;
};

// The features of "instances.gpkg" in file order, and its layer names.
std::vector<GisFinishFeature> gisFinishFeatures(const QString& path, QStringList* layers = nullptr)
{
    std::vector<GisFinishFeature> out;
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                 nullptr);
    if (!ds)
        return out;
    for (int i = 0; layers && i < GDALDatasetGetLayerCount(ds); ++i)
        layers->append(QString::fromUtf8(OGR_L_GetName(GDALDatasetGetLayer(ds, i))));
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, "instances");
    while (OGRFeatureH f = layer ? OGR_L_GetNextFeature(layer) : nullptr) {
        GisFinishFeature g;
        g.id = OGR_F_GetFieldAsInteger64(f, 0);
        g.scoreMax = OGR_F_GetFieldAsDouble(f, 1);
        g.observations = OGR_F_GetFieldAsInteger64(f, 2);
        g.pixels = OGR_F_GetFieldAsInteger64(f, 3);
        g.areaNull = OGR_F_IsFieldNull(f, 4);
        g.area = OGR_F_GetFieldAsDouble(f, 4);
        g.prompt = OGR_F_GetFieldAsString(f, 5);
        g.modelId = OGR_F_GetFieldAsString(f, 6);
        g.revision = OGR_F_GetFieldAsString(f, 7);
        OGRGeometryH geometry = OGR_F_GetGeometryRef(f);
        if (geometry && wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbMultiPolygon) {
            g.polygons = OGR_G_GetGeometryCount(geometry);
            g.valid = OGR_G_IsValid(geometry);
        }
        out.push_back(g);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return out;
}

TEST_F(AiSamGisWriterTest, FinishPublishesRasterVectorAndManifest)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{0, 0, 10, 20, 40, 30};
    o.minimumRegionPixels = 4;
    o.provenance = QJsonObject{{"model", QJsonObject{{"id", "sam3-test"}, {"revision", "r7"}}}, {"run", 1}};
    AiSamGisWriter writer(m_source, o);
    // Instance 1 has two regions; the second observation (4 pixels) loses one to the fourth and
    // becomes background at 3; the third and fourth become instances 2 and 3.
    QByteArray twoRegions = gisTestMask(40, 30, 0, 0, 5, 5);
    const QByteArray second = gisTestMask(40, 30, 20, 20, 23, 22);
    for (int i = 0; i < twoRegions.size(); ++i)
        twoRegions[i] = char(twoRegions[i] | second[i]);
    writer.consume(tile(10, 20, 40, 30,
                        {gisTestInstance(0.9, twoRegions), gisTestInstance(0.4, gisTestMask(40, 30, 30, 0, 34, 1)),
                         gisTestInstance(0.6, gisTestMask(40, 30, 10, 10, 14, 14)),
                         gisTestInstance(0.95, gisTestMask(40, 30, 33, 0, 36, 3))}));
    const AiSamGisResult result = writer.finish(gisFinishSummary(1, 4));
    const QString destination = QDir::cleanPath(o.outputDirectory);
    EXPECT_TRUE(result.published);
    EXPECT_EQ(result.outputDirectory, destination);
    EXPECT_EQ(result.rasterPath, destination + "/instances.tif");
    EXPECT_EQ(result.vectorPath, destination + "/instances.gpkg");
    EXPECT_EQ(result.manifestPath, destination + "/manifest.json");
    EXPECT_EQ(result.instances, 3);
    EXPECT_EQ(result.observations, 4);
    EXPECT_EQ(result.foregroundPixels, 31 + 16 + 9);
    EXPECT_EQ(result.summary.observations, 4);
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"instances.gpkg", "instances.tif", "manifest.json"}));
    EXPECT_TRUE(QDir(m_dir.path() + "/out").entryList({".sam3-*"}, QDir::Dirs | QDir::Hidden).isEmpty());

    // The raster, read back.
    GDALDatasetH raster = GDALOpen(result.rasterPath.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(raster, nullptr);
    std::vector<std::int32_t> values(40 * 30);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(raster, 1), GF_Read, 0, 0, 40, 30, values.data(), 40, 30, GDT_Int32, 0, 0),
              CE_None);
    int hasNoData = 0;
    EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(raster, 1), &hasNoData), -1.0);
    EXPECT_TRUE(hasNoData);
    char** metadata = GDALGetMetadata(raster, nullptr);
    QStringList items;
    for (char** item = metadata; item && *item; ++item)
        items.append(QString::fromUtf8(*item));
    EXPECT_TRUE(items.contains(R"(VANTREL_PROVENANCE={"model":{"id":"sam3-test","revision":"r7"},"run":1})")) << items.join("\n").toStdString();
    EXPECT_TRUE(items.contains("SAM3_PROMPT=roof"));
    EXPECT_TRUE(items.contains("SAM3_LABEL_LAYOUT=-1 invalid/unprocessed; 0 background; positive instance_id"));
    GDALClose(raster);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[21 * 40 + 22], 1);
    EXPECT_EQ(values[30], 0) << "a set under the minimum is background, not invalid";
    EXPECT_EQ(values[12 * 40 + 12], 2);
    EXPECT_EQ(std::count(values.begin(), values.end(), 1), 31);
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), 0);

    // The vector: only "instances", two regions in one multipolygon, areas of 10 m pixels.
    QStringList layers;
    const std::vector<GisFinishFeature> features = gisFinishFeatures(result.vectorPath, &layers);
    EXPECT_EQ(layers, QStringList{"instances"});
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0].id, 1);
    EXPECT_EQ(features[0].polygons, 2);
    EXPECT_EQ(features[0].pixels, 31);
    EXPECT_DOUBLE_EQ(features[0].area, 3100.0);
    EXPECT_DOUBLE_EQ(features[0].scoreMax, 0.9);
    EXPECT_EQ(features[0].observations, 1);
    EXPECT_EQ(features[1].id, 2);
    EXPECT_EQ(features[1].polygons, 1);
    EXPECT_EQ(features[1].pixels, 16);
    EXPECT_DOUBLE_EQ(features[1].area, 1600.0);
    EXPECT_EQ(features[2].id, 3);
    EXPECT_EQ(features[2].pixels, 9);
    for (const GisFinishFeature& f : features) {
        EXPECT_TRUE(f.valid);
        EXPECT_FALSE(f.areaNull);
        EXPECT_EQ(f.prompt, "roof");
        EXPECT_EQ(f.modelId, "sam3-test");
        EXPECT_EQ(f.revision, "r7");
    }

    const QJsonObject manifest = gisFinishManifest(result.manifestPath);
    EXPECT_EQ(manifest.keys(),
              (QStringList{"completed", "created_utc", "foreground_pixels", "geo_transform", "geometry_repairs",
                           "instances", "layer", "mask_resampling", "merge_iou", "merged_observations",
                           "minimum_merge_pixels", "minimum_region_pixels", "observations", "overlap_winner",
                           "projection_wkt", "prompt", "provenance", "raster", "schema", "skipped_tiles", "source",
                           "source_window", "tiles", "vector"}));
    EXPECT_EQ(manifest.value("schema").toString(), "vantrel.sam3-gis/1");
    EXPECT_EQ(manifest.value("instances").toInt(), 3);
    EXPECT_EQ(manifest.value("foreground_pixels").toInt(), 56);
    EXPECT_EQ(manifest.value("observations").toInt(), 4);
    EXPECT_EQ(manifest.value("geometry_repairs").toInt(), 0);
    EXPECT_EQ(manifest.value("tiles").toInt(), 1);
    EXPECT_EQ(manifest.value("minimum_region_pixels").toInt(), 4);
    EXPECT_EQ(manifest.value("geo_transform").toArray(), (QJsonArray{500100, 10, 0, 4999800, 0, -10}));
    EXPECT_EQ(manifest.value("source_window").toObject(),
              (QJsonObject{{"height", 30}, {"width", 40}, {"x", 10}, {"y", 20}}));
    EXPECT_EQ(manifest.value("source").toString(), QFileInfo(m_source).absoluteFilePath());
    EXPECT_EQ(manifest.value("projection_wkt").toString(), m_wkt);
    EXPECT_EQ(manifest.value("provenance").toObject(), o.provenance);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                    .match(manifest.value("created_utc").toString())
                    .hasMatch());

    // GDAL's own tools agree: areas per id from gdal_polygonize.py, validity through GEOS.
    const QByteArray info = gisTestTool("ogrinfo", {"-ro", "-q", "-dialect", "SQLite", "-sql",
                                                    "SELECT SUM(ST_IsValid(geom)) AS ok FROM instances",
                                                    result.vectorPath});
    if (!info.isEmpty())
        EXPECT_TRUE(info.contains("ok (Integer) = 3")) << info.toStdString();
    const QString polygonized = m_dir.path() + "/peer.gpkg";
    if (!QStandardPaths::findExecutable("gdal_polygonize.py").isEmpty()) {
        gisTestTool("gdal_polygonize.py", {"-q", result.rasterPath, "-f", "GPKG", polygonized, "peer", "id"});
        ASSERT_TRUE(QFileInfo::exists(polygonized));
        const QByteArray areas = gisTestTool(
            "ogrinfo", {"-ro", "-q", "-dialect", "SQLite", "-sql",
                        "SELECT id, SUM(ST_Area(geom)) AS a FROM peer WHERE id > 0 GROUP BY id ORDER BY id",
                        polygonized});
        EXPECT_TRUE(areas.contains("a (Real) = 3100")) << areas.toStdString();
        EXPECT_TRUE(areas.contains("a (Real) = 1600")) << areas.toStdString();
        EXPECT_TRUE(areas.contains("a (Real) = 900")) << areas.toStdString();
    }

    // A second finish fails and leaves the product alone; so does destroying the writer.
    EXPECT_EQ(errorOf([&] { writer.finish(gisFinishSummary(1, 4)); }), "SAM3 GIS writer cannot finish.");
    { AiSamGisWriter gone = std::move(writer); }
    EXPECT_EQ(QDir(destination).entryList(QDir::Files).size(), 3);
}

TEST_F(AiSamGisWriterTest, FinishWithoutInstancesAndOnGeographicSources)
{
    AiSamGisOptions o = options("empty");
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 20, 10};
    AiSamGisWriter empty(m_source, o);
    AiSamTileResult skipped = tile(10, 0, 10, 10);
    skipped.result.skipped = true;
    empty.consume(skipped);
    empty.consume(tile(0, 0, 10, 10));
    const AiSamGisResult none = empty.finish(gisFinishSummary(2, 0, 1));
    EXPECT_EQ(none.instances, 0);
    EXPECT_EQ(none.foregroundPixels, 0);
    QStringList layers;
    EXPECT_TRUE(gisFinishFeatures(none.vectorPath, &layers).empty());
    EXPECT_EQ(layers, QStringList{"instances"});
    const QJsonObject manifest = gisFinishManifest(none.manifestPath);
    EXPECT_EQ(manifest.value("instances").toInt(-1), 0);
    EXPECT_EQ(manifest.value("foreground_pixels").toInt(-1), 0);
    EXPECT_EQ(manifest.value("skipped_tiles").toInt(), 1);
    EXPECT_EQ(manifest.value("tiles").toInt(), 2);

    // EPSG:4326 leaves the areas null; a provenance without "model" gives empty ids.
    const QString geographic =
        gisTestVrt(m_dir.path(), "geographic", m_source, "8, 0.001, 0, 50, 0, -0.001", "EPSG:4326");
    AiSamGisOptions g = options("geographic");
    g.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
    AiSamGisWriter writer(geographic, g);
    AiSamTileResult t = tile(0, 0, 8, 8, {gisTestInstance(0.5, gisTestMask(8, 8, 1, 1, 4, 4))});
    t.result.geoTransform = {8, 0.001, 0, 50, 0, -0.001};
    t.result.projectionWkt = gisTestWkt(geographic);
    writer.consume(t);
    const AiSamGisResult result = writer.finish(gisFinishSummary(1, 1));
    const std::vector<GisFinishFeature> features = gisFinishFeatures(result.vectorPath);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_TRUE(features[0].areaNull);
    EXPECT_EQ(features[0].pixels, 9);
    EXPECT_EQ(features[0].modelId, "");
    EXPECT_EQ(features[0].revision, "");
}

TEST_F(AiSamGisWriterTest, FinishRefusalsCreateNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(AiSamTiledSummary&)> change;
    };
    const std::vector<Case> cases{
        {"planned", [](AiSamTiledSummary& s) { ++s.plannedTiles; }},
        {"processed", [](AiSamTiledSummary& s) { ++s.processedTiles; }},
        {"skipped", [](AiSamTiledSummary& s) { s.skippedTiles = 1; }},
        {"instances", [](AiSamTiledSummary& s) { s.observations = 2; }},
        {"cancelled", [](AiSamTiledSummary& s) { s.cancelled = true; }},
        {"deadline", [](AiSamTiledSummary& s) { s.deadlineExceeded = true; }},
        {"limit", [](AiSamTiledSummary& s) { s.observationLimitReached = true; }},
        {"incomplete", [](AiSamTiledSummary& s) { s.completed = false; }},
        {"width", [](AiSamTiledSummary& s) { s.width = 8; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamGisOptions o = options(c.name);
        o.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
        AiSamGisWriter writer(m_source, o);
        writer.consume(tile(0, 0, 8, 8, {gisTestInstance(0.5, gisTestMask(8, 8, 0, 0, 2, 2))}));
        AiSamTiledSummary summary = gisFinishSummary(1, 1);
        c.change(summary);
        EXPECT_EQ(errorOf([&] { writer.finish(summary); }),
                  "Incomplete or inconsistent SAM3 inference cannot publish GIS outputs.");
        EXPECT_TRUE(staging(writer).failed);
        EXPECT_EQ(errorOf([&] { writer.finish(gisFinishSummary(1, 1)); }), "SAM3 GIS writer cannot finish.");
        EXPECT_FALSE(QFileInfo::exists(o.outputDirectory));
    }

    // An uncovered pixel, also when no tile was consumed at all.
    AiSamGisOptions o = options("uncovered");
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
    AiSamGisWriter partial(m_source, o);
    partial.consume(tile(0, 0, 8, 7));
    EXPECT_EQ(errorOf([&] { partial.finish(gisFinishSummary(1, 0)); }),
              "Completed SAM3 job left an uncovered output pixel.");
    o.outputDirectory += "-none";
    AiSamGisWriter untouched(m_source, o);
    EXPECT_EQ(errorOf([&] { untouched.finish(gisFinishSummary(0, 0)); }),
              "Completed SAM3 job left an uncovered output pixel.");
    EXPECT_FALSE(QFileInfo::exists(o.outputDirectory));

    // Too little working memory left after the observation table (here only the sentinel).
    o.outputDirectory += "-budget";
    o.executionOptions.workingBufferBytes = 256 + 4;
    AiSamGisWriter tight(m_source, o);
    EXPECT_EQ(errorOf([&] { tight.finish(gisFinishSummary(0, 0)); }),
              "SAM3 GIS finalization exceeds its metadata/buffer budget.");
}

TEST_F(AiSamGisWriterTest, FinishNeverReplacesADestinationThatAppeared)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
    AiSamGisWriter writer(m_source, o);
    writer.consume(tile(0, 0, 8, 8, {gisTestInstance(0.5, gisTestMask(8, 8, 0, 0, 2, 2))}));
    const QString destination = o.outputDirectory;
    SamGisWriterAccess::beforePublish() = [destination] { QDir().mkpath(destination); };
    const std::string error = errorOf([&] { writer.finish(gisFinishSummary(1, 1)); });
    SamGisWriterAccess::beforePublish() = nullptr;
    EXPECT_EQ(error, "SAM3 GIS destination appeared during processing.");
    EXPECT_TRUE(QFileInfo(destination).isDir());
    EXPECT_TRUE(QDir(destination).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(staging(writer).failed);
}

TEST_F(AiSamGisWriterTest, FinishStopsWhenCancelledDuringPolygonization)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 8, 8};
    QString stagingFolder;
    // The first check once the GeoPackage exists is GDAL's progress callback.
    o.cancellationRequested = [&stagingFolder] {
        return !stagingFolder.isEmpty() && QFileInfo::exists(stagingFolder + "/instances.gpkg");
    };
    AiSamGisWriter writer(m_source, o);
    writer.consume(tile(0, 0, 8, 8, {gisTestInstance(0.5, gisTestMask(8, 8, 0, 0, 2, 2))}));
    stagingFolder = staging(writer).stagingDirectory;
    try {
        writer.finish(gisFinishSummary(1, 1));
        ADD_FAILURE() << "not stopped";
    } catch (const AiInferenceInterrupted& e) {
        EXPECT_EQ(e.reason(), AiInferenceStopReason::Cancelled);
    }
    EXPECT_FALSE(QFileInfo::exists(o.outputDirectory));
    EXPECT_TRUE(staging(writer).failed);
}

TEST_F(AiSamGisWriterTest, FinishRepairsInvalidGatheredGeometryOnce)
{
    AiSamGisOptions o = options();
    o.outputWindow = AiTileWindow{0, 0, 0, 0, 20, 20};
    AiSamGisWriter writer(m_source, o);
    writer.consume(tile(0, 0, 20, 20,
                        {gisTestInstance(0.5, gisTestMask(20, 20, 0, 0, 4, 4)),
                         gisTestInstance(0.6, gisTestMask(20, 20, 10, 10, 14, 14))}));
    // Instance 1 gains a part with a collapsed spike, as a faulty polygonisation might leave it;
    // its repair keeps the square and drops the spike's line.
    SamGisWriterAccess::beforeGathering() = [](void* gpkg) {
        OGRLayerH parts = GDALDatasetGetLayerByName(gpkg, "parts");
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(parts));
        OGR_F_SetFieldInteger(f, 0, 1);
        OGRGeometryH spike = nullptr;
        char wkt[] = "POLYGON ((500100 4999850,500130 4999850,500130 4999820,500160 4999790,500130 4999820,"
                     "500100 4999820,500100 4999850))";
        char* text = wkt;
        OGR_G_CreateFromWkt(&text, nullptr, &spike);
        OGR_F_SetGeometryDirectly(f, spike);
        EXPECT_EQ(OGR_L_CreateFeature(parts, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    };
    const std::string error = errorOf([&] { writer.finish(gisFinishSummary(1, 2)); });
    SamGisWriterAccess::beforeGathering() = nullptr;
    ASSERT_EQ(error, "no error");
    const QString destination = QDir::cleanPath(o.outputDirectory);
    const std::vector<GisFinishFeature> features = gisFinishFeatures(destination + "/instances.gpkg");
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].polygons, 2);
    EXPECT_TRUE(features[0].valid);
    EXPECT_DOUBLE_EQ(features[0].area, 1600.0 + 900.0);
    EXPECT_EQ(features[1].polygons, 1) << "a valid instance is written as gathered";
    EXPECT_EQ(gisFinishManifest(destination + "/manifest.json").value("geometry_repairs").toInt(), 1);
}

TEST_F(AiSamGisWriterTest, FinishBlockSideLeavesTheProductUnchanged)
{
    // Finish windows of a tight budget straddle block edges of the wide source.
    const QString source = wideSource();

    struct Product
    {
        std::vector<std::int32_t> values;
        std::vector<GisFinishFeature> features;
    };
    const auto make = [&](const char* name, qint64 workingBytes) {
        AiSamGisOptions o = options(name);
        o.executionOptions.workingBufferBytes = workingBytes;
        AiSamGisWriter writer(source, o);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> corner(0, 90);
        std::uniform_int_distribution<int> side(3, 30);
        for (int y = 0; y < 300; y += 100) {
            for (int x = 0; x < 600; x += 100) {
                QList<AiSamTextInstance> instances;
                for (int i = 0; i < 2; ++i) {
                    const int c0 = corner(random);
                    const int r0 = corner(random);
                    instances.append(gisTestInstance(
                        0.5, gisTestMask(100, 100, c0, r0, std::min(c0 + side(random), 100), std::min(r0 + side(random), 100))));
                }
                writer.consume(tile(x, y, 100, 100, instances));
            }
        }
        const AiSamGisResult result = writer.finish(wideSummary());
        Product out;
        out.values.resize(600 * 300);
        GDALDatasetH raster = GDALOpen(result.rasterPath.toUtf8().constData(), GA_ReadOnly);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(raster, 1), GF_Read, 0, 0, 600, 300, out.values.data(), 600, 300,
                               GDT_Int32, 0, 0),
                  CE_None);
        GDALClose(raster);
        out.features = gisFinishFeatures(result.vectorPath);
        return out;
    };
    const Product roomy = make("roomy", qint64(1) << 30);
    // 36 observations and the sentinel leave a finish block side of 219 pixels.
    const Product tight = make("tight", 240000 + 256 * 40);
    ASSERT_EQ(roomy.features.size(), 36u);
    EXPECT_TRUE(roomy.values == tight.values);
    ASSERT_EQ(tight.features.size(), roomy.features.size());
    for (std::size_t i = 0; i < roomy.features.size(); ++i) {
        EXPECT_EQ(tight.features[i].pixels, roomy.features[i].pixels);
        EXPECT_EQ(tight.features[i].polygons, roomy.features[i].polygons);
        EXPECT_DOUBLE_EQ(tight.features[i].area, roomy.features[i].area);
    }
}

TEST_F(AiSamGisWriterTest, FinishWritesTheLabelRasterAsOneUnthreadedWriteWould)
{
    // Six blocks, each with labels, compressed on several threads at once: the file holds the
    // same bytes as a single-threaded GDAL write of the same labels and metadata.
    const QString source = wideSource();
    AiSamGisOptions o = options();
    o.provenance = QJsonObject{{"model", QJsonObject{{"id", "sam3-test"}, {"revision", "r7"}}}};
    AiSamGisWriter writer(source, o);
    for (int y = 0; y < 300; y += 100) {
        for (int x = 0; x < 600; x += 100) {
            const int c = (x / 10 + y / 5) % 80;
            writer.consume(tile(x, y, 100, 100,
                                {gisTestInstance(0.5, gisTestMask(100, 100, c, 10, c + 15, 30)),
                                 gisTestInstance(0.7, gisTestMask(100, 100, 5, c, 12, c + 20))}));
        }
    }
    const AiSamGisResult result = writer.finish(wideSummary());
    ASSERT_EQ(result.instances, 36);

    std::vector<std::int32_t> values(600 * 300);
    GDALDatasetH published = GDALOpen(result.rasterPath.toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(published, 1), GF_Read, 0, 0, 600, 300, values.data(), 600, 300,
                           GDT_Int32, 0, 0),
              CE_None);
    GDALClose(published);
    for (const std::int32_t id : {1, 18, 36})
        EXPECT_NE(std::find(values.begin(), values.end(), id), values.end()) << id;

    const QString replica = m_dir.path() + "/replica.tif";
    const char* creation[] = {"TILED=YES",     "BLOCKXSIZE=256",   "BLOCKYSIZE=256", "COMPRESS=DEFLATE",
                              "SPARSE_OK=YES", "BIGTIFF=IF_SAFER", nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), replica.toUtf8().constData(), 600, 300, 1, GDT_Int32,
                                 const_cast<char**>(creation));
    ASSERT_NE(ds, nullptr);
    double g[6];
    std::copy(kGisTestTransform, kGisTestTransform + 6, g);
    GDALSetGeoTransform(ds, g);
    GDALSetProjection(ds, m_wkt.toUtf8().constData());
    GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), -1.0);
    GDALSetMetadataItem(ds, "VANTREL_PROVENANCE", R"({"model":{"id":"sam3-test","revision":"r7"}})", nullptr);
    GDALSetMetadataItem(ds, "SAM3_PROMPT", "roof", nullptr);
    GDALSetMetadataItem(ds, "SAM3_LABEL_LAYOUT", "-1 invalid/unprocessed; 0 background; positive instance_id",
                        nullptr);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 600, 300, values.data(), 600, 300, GDT_Int32,
                           0, 0),
              CE_None);
    GDALClose(ds);

    QFile ours(result.rasterPath);
    QFile theirs(replica);
    ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    const QByteArray bytes = ours.readAll();
    EXPECT_GT(bytes.size(), 1000);
    EXPECT_TRUE(bytes == theirs.readAll());
}

TEST_F(AiSamGisWriterTest, FinishGathersEachInstanceFromItsOwnParts)
{
    const auto sql = [](void* gpkg, const char* statement) {
        if (OGRLayerH result = GDALDatasetExecuteSQL(gpkg, statement, nullptr, nullptr))
            GDALDatasetReleaseResultSet(gpkg, result);
    };
    // A part outside every instance: it joins no feature.
    const auto stray = [](void* gpkg, int id, bool null) {
        OGRLayerH parts = GDALDatasetGetLayerByName(gpkg, "parts");
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(parts));
        if (null)
            OGR_F_SetFieldNull(f, 0);
        else
            OGR_F_SetFieldInteger(f, 0, id);
        OGRGeometryH square = nullptr;
        char wkt[] = "POLYGON ((500000 5000000,500010 5000000,500010 4999990,500000 4999990,500000 5000000))";
        char* text = wkt;
        OGR_G_CreateFromWkt(&text, nullptr, &square);
        OGR_F_SetGeometryDirectly(f, square);
        EXPECT_EQ(OGR_L_CreateFeature(parts, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    };
    struct Case
    {
        const char* name;
        std::function<void(void*)> change;
        const char* error;
    };
    const std::vector<Case> cases{
        {"first lost", [&](void* g) { sql(g, "DELETE FROM parts WHERE instance_id = 1"); },
         "SAM3 instance has no polygons."},
        {"last lost", [&](void* g) { sql(g, "DELETE FROM parts WHERE instance_id = 3"); },
         "SAM3 instance has no polygons."},
        {"strays",
         [&](void* g) {
             stray(g, 0, false);
             stray(g, -4, false);
             stray(g, 4, false);
             stray(g, 0, true);
         },
         "no error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamGisOptions o = options(c.name);
        o.outputWindow = AiTileWindow{0, 0, 0, 0, 20, 20};
        AiSamGisWriter writer(m_source, o);
        // Instance 2 has two separate squares, so two parts.
        QByteArray two = gisTestMask(20, 20, 10, 0, 12, 2);
        for (int r = 5; r < 7; ++r)
            for (int column = 10; column < 12; ++column)
                two[r * 20 + column] = 1;
        writer.consume(tile(0, 0, 20, 20,
                            {gisTestInstance(0.5, gisTestMask(20, 20, 0, 0, 4, 4)), gisTestInstance(0.6, two),
                             gisTestInstance(0.7, gisTestMask(20, 20, 0, 10, 3, 13))}));
        SamGisWriterAccess::beforeGathering() = c.change;
        const std::string error = errorOf([&] { writer.finish(gisFinishSummary(1, 3)); });
        SamGisWriterAccess::beforeGathering() = nullptr;
        EXPECT_EQ(error, c.error);
        if (error != "no error") {
            EXPECT_FALSE(QFileInfo::exists(o.outputDirectory));
            continue;
        }
        const std::vector<GisFinishFeature> features = gisFinishFeatures(o.outputDirectory + "/instances.gpkg");
        ASSERT_EQ(features.size(), 3u);
        const int polygons[] = {1, 2, 1};
        const double areas[] = {1600.0, 800.0, 900.0};
        for (std::size_t i = 0; i < features.size(); ++i) {
            EXPECT_EQ(features[i].id, std::int64_t(i + 1));
            EXPECT_EQ(features[i].polygons, polygons[i]);
            EXPECT_DOUBLE_EQ(features[i].area, areas[i]);
        }
    }
}

} // namespace
} // namespace Vantrel::AI
