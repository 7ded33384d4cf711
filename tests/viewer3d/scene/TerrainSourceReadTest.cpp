#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainSampleLevel.h"
#include "viewer3d/scene/TerrainSourceRead.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::readTerrainSource;

namespace {

double sourceReadHeight(int x, int y)
{
    return 200.0 + 30.0 * std::sin(x * 0.017) * std::cos(y * 0.011) + 0.01 * x;
}

int sourceReadTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A Float32 GeoTIFF of sourceReadHeight: gdal_create makes the raster, GDAL
// fills in the heights.
bool sourceReadMakeDem(const QString& path, int width, int height)
{
    if (sourceReadTool("gdal_create", {"-q", "-of", "GTiff", "-ot", "Float32", "-outsize", QString::number(width),
                                       QString::number(height), "-bands", "1", "-a_srs", "EPSG:32632", "-a_ullr",
                                       "500000", "5000000", QString::number(500000 + 10 * width),
                                       QString::number(5000000 - 10 * height), path})
        != 0)
        return false;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_Update);
    if (!ds)
        return false;
    std::vector<float> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = float(sourceReadHeight(x, y));
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float32, 0,
                          0)
             == CE_None;
    }
    GDALClose(ds);
    return ok;
}

std::vector<float> sourceReadTif(const QString& path)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return {};
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    std::vector<float> values(std::size_t(w) * std::size_t(h));
    const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0,
                                 0)
                    == CE_None;
    GDALClose(ds);
    return ok ? values : std::vector<float>();
}

template <typename Call>
std::string sourceReadError(const Call& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

class TerrainSourceReadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    std::unique_ptr<Vantrel::Formats::Common::Gdal::GdalElevationProvider> open(const QString& path)
    {
        auto provider = Vantrel3D::createElevationProvider();
        QString error;
        EXPECT_TRUE(provider->open(path, 1, &error)) << error.toStdString();
        return provider;
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(TerrainSourceReadTest, BlocksReportTheirProgressTwice)
{
    const QString dem = folder.filePath("dem300.tif");
    ASSERT_TRUE(sourceReadMakeDem(dem, 300, 200));
    const auto provider = open(dem);
    std::vector<int> reports;
    const std::uint64_t budget = 300u * 200u * 4u + 132u * 132u * 4u;
    const QList<float> heights =
        readTerrainSource(*provider, QSize(300, 200), [&](int p) { reports.push_back(p); }, 128, budget);
    EXPECT_EQ(reports, (std::vector<int>{0, 0, 0, 27, 27, 54, 54, 64, 64, 79, 79, 94, 94, 100}));
    // The lattice of the raster itself: every pixel as stored.
    const auto pixels = sourceReadTif(dem);
    ASSERT_EQ(heights.size(), qsizetype(pixels.size()));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(heights[qsizetype(i)], pixels[i]) << i;

    EXPECT_EQ(sourceReadError([&] { readTerrainSource(*provider, QSize(300, 200), {}, 128, budget - 1); }),
              "Terrain sample preparation budget exceeded");
    for (int block : {0, 513, -1}) {
        EXPECT_EQ(sourceReadError([&] { readTerrainSource(*provider, QSize(300, 200), {}, block, 1u << 30); }),
                  "Invalid terrain sample dimensions")
            << block;
    }
    EXPECT_EQ(sourceReadError([&] { readTerrainSource(*provider, QSize(0, 200), {}, 128, 1u << 30); }),
              "Invalid terrain sample dimensions");
    EXPECT_EQ(sourceReadError([&] { readTerrainSource(*provider, QSize(300, 200), {}, 512, 240000 + 204 * 200 * 4 - 1); }),
              "Terrain sample preparation budget exceeded");
    EXPECT_EQ(readTerrainSource(*provider, QSize(300, 200), {}, 512, 240000 + 300 * 200 * 4).size(), 60000);
}

TEST_F(TerrainSourceReadTest, WholeMultiplesMatchGdalBilinear)
{
    const QString dem = folder.filePath("dem.tif");
    ASSERT_TRUE(sourceReadMakeDem(dem, 1000, 750));
    const auto provider = open(dem);
    for (const QSize lattice : {QSize(250, 250), QSize(500, 375), QSize(1000, 150)}) {
        const QList<float> heights = readTerrainSource(*provider, lattice, {}, 64, 1u << 26);
        const QString out = folder.filePath("bilinear.tif");
        QFile::remove(out);
        ASSERT_EQ(sourceReadTool("gdal_translate", {"-q", "-srcwin", "0", "0", "1000", "750", "-outsize",
                                                    QString::number(lattice.width()),
                                                    QString::number(lattice.height()), "-r", "bilinear", dem, out}),
                  0);
        const auto reference = sourceReadTif(out);
        ASSERT_EQ(heights.size(), qsizetype(reference.size()));
        for (std::size_t i = 0; i < reference.size(); ++i) {
            ASSERT_NEAR(heights[qsizetype(i)], reference[i], 1e-6 * std::abs(reference[i]))
                << lattice.width() << "x" << lattice.height() << " at " << i;
        }
    }
}

TEST_F(TerrainSourceReadTest, FractionalLatticeReadsTheWholeWindowOnce)
{
    const QString dem = folder.filePath("dem1001.tif");
    ASSERT_TRUE(sourceReadMakeDem(dem, 1001, 1001));
    const auto provider = open(dem);
    std::vector<int> reports;
    const QList<float> heights =
        readTerrainSource(*provider, QSize(500, 500), [&](int p) { reports.push_back(p); }, 128, 1u << 26);
    EXPECT_EQ(reports, (std::vector<int>{0, 0, 100}));
    const auto level = Vantrel3D::readTerrainSampleLevel(*provider, QSize(500, 500), 1u << 26, {});
    EXPECT_EQ(heights, *level.samples);
}
