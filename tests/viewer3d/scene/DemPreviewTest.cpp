#include "viewer3d/scene/DemPreview.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::TerrainVertex;

// Writes a one-band Float32 GeoTIFF; value(x, y) per sample.
bool demPreviewWriteRaster(const QString& path, int width, int height, const std::function<float(int, int)>& value,
                           std::optional<double> noData = std::nullopt)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, 1,
                                 GDT_Float32, nullptr);
    if (!ds)
        return false;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (noData)
        GDALSetRasterNoDataValue(band, *noData);
    std::vector<float> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = value(x, y);
        ok = GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float32, 0, 0) == CE_None;
    }
    GDALClose(ds);
    return ok;
}

class DemPreviewTest : public ::testing::Test {
protected:
    QString demPath(const QString& name = QStringLiteral("dem.tif")) const { return folder.filePath(name); }

    // A mesh and description the caller already holds, to see that a failure keeps them.
    static TerrainMesh demPreviewSentinelMesh()
    {
        TerrainMesh mesh;
        mesh.revision = 7;
        mesh.vertices.resize(3);
        return mesh;
    }

    QTemporaryDir folder;
};

TEST_F(DemPreviewTest, TwoByTwoGivesOneCellAcrossMinusOneToOne)
{
    ASSERT_TRUE(demPreviewWriteRaster(demPath(), 2, 2, [](int x, int y) { return float(x + 2 * y); }));
    TerrainMesh mesh;
    QString description;
    QString error;
    ASSERT_TRUE(Vantrel3D::loadDem(demPath(), mesh, description, error)) << error.toStdString();
    ASSERT_EQ(mesh.vertices.size(), 6u);
    // (c, r), (c + 1, r), (c, r + 1) then (c + 1, r), (c + 1, r + 1), (c, r + 1).
    const float expected[6][3] = {{-1, 0.0f, -1}, {1, 0.2f, -1}, {-1, 0.4f, 1},
                                  {1, 0.2f, -1},  {1, 0.6f, 1},  {-1, 0.4f, 1}};
    for (std::size_t i = 0; i < 6; ++i) {
        const TerrainVertex& v = mesh.vertices[i];
        EXPECT_FLOAT_EQ(v.position[0], expected[i][0]) << i;
        EXPECT_NEAR(v.position[1], expected[i][1], 1e-6) << i;
        EXPECT_FLOAT_EQ(v.position[2], expected[i][2]) << i;
        EXPECT_GT(v.normal[1], 0.0f) << i;
        EXPECT_NEAR(std::hypot(v.normal[0], v.normal[1], v.normal[2]), 1.0, 1e-6) << i;
        EXPECT_EQ(v.texcoord[0], 0.0f);
        EXPECT_EQ(v.texcoord[1], 0.0f);
        EXPECT_FLOAT_EQ(v.baseColor[0], 0.7f);
        EXPECT_FLOAT_EQ(v.baseColor[2], 0.7f);
        EXPECT_EQ(v.material, 0.0f);
        EXPECT_EQ(v.morphNormal[1], 1.0f);
    }
    // One flat normal per triangle.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.vertices[i].normal[0], mesh.vertices[i / 3 * 3].normal[0]);
    EXPECT_EQ(description, QStringLiteral("dem.tif | GTiff | 2 x 2 preview | elevation 0 .. 3 | normalized height"));
    EXPECT_EQ(mesh.revision, 0u);
    EXPECT_EQ(mesh.firstVectorVertex, 0u);
    EXPECT_FALSE(mesh.reference);
    EXPECT_FALSE(mesh.scene);
    EXPECT_TRUE(mesh.imagery.isNull());
}

TEST_F(DemPreviewTest, SampleGridKeepsAtMost256AlongTheLongerSide)
{
    struct Case {
        int width;
        int height;
        int columns;
        int rows;
    };
    // 322 and 1000 lose a sample to rounding when the ratio is formed in
    // floating point first.
    const Case cases[] = {{1000, 500, 256, 128}, {300, 10, 256, 8}, {322, 322, 256, 256},
                          {10, 300, 8, 256},     {200, 3, 200, 3},  {1000, 3, 256, 2}};
    for (const Case& c : cases) {
        const QString path = demPath(QStringLiteral("grid-%1-%2.tif").arg(c.width).arg(c.height));
        ASSERT_TRUE(demPreviewWriteRaster(path, c.width, c.height, [](int x, int y) { return float(x * 0.5 + y); }));
        TerrainMesh mesh;
        QString description;
        QString error;
        ASSERT_TRUE(Vantrel3D::loadDem(path, mesh, description, error)) << error.toStdString();
        EXPECT_EQ(mesh.vertices.size(), std::size_t(6) * (c.columns - 1) * (c.rows - 1)) << c.width << "x" << c.height;
        EXPECT_EQ(mesh.vertices.capacity(), mesh.vertices.size());
        EXPECT_TRUE(description.contains(QStringLiteral(" | %1 x %2 preview | ").arg(c.columns).arg(c.rows)))
            << description.toStdString();
    }
}

TEST_F(DemPreviewTest, DescriptionStartsWithFileDriverAndSampleSize)
{
    ASSERT_TRUE(demPreviewWriteRaster(demPath(), 1000, 500, [](int x, int y) { return float(x + y); }));
    TerrainMesh mesh;
    QString description;
    QString error;
    ASSERT_TRUE(Vantrel3D::loadDem(demPath(), mesh, description, error)) << error.toStdString();
    EXPECT_TRUE(description.startsWith(QStringLiteral("dem.tif | GTiff | 256 x 128 preview | elevation ")))
        << description.toStdString();
    EXPECT_TRUE(description.endsWith(QStringLiteral(" | normalized height")));
}

TEST_F(DemPreviewTest, FlatDemLiesAtZeroFacingUp)
{
    ASSERT_TRUE(demPreviewWriteRaster(demPath(), 5, 4, [](int, int) { return 42.0f; }));
    TerrainMesh mesh;
    QString description;
    QString error;
    ASSERT_TRUE(Vantrel3D::loadDem(demPath(), mesh, description, error)) << error.toStdString();
    ASSERT_EQ(mesh.vertices.size(), 6u * 4 * 3);
    for (const TerrainVertex& v : mesh.vertices) {
        EXPECT_EQ(v.position[1], 0.0f);
        EXPECT_EQ(v.normal[0], 0.0f);
        EXPECT_EQ(v.normal[1], 1.0f);
        EXPECT_EQ(v.normal[2], 0.0f);
    }
    // The longer side spans -1..1, the shorter one keeps the same spacing.
    float minZ = 10.0f;
    float maxZ = -10.0f;
    for (const TerrainVertex& v : mesh.vertices) {
        minZ = std::min(minZ, v.position[2]);
        maxZ = std::max(maxZ, v.position[2]);
    }
    EXPECT_FLOAT_EQ(minZ, -0.75f);
    EXPECT_FLOAT_EQ(maxZ, 0.75f);
    EXPECT_TRUE(description.contains(QStringLiteral("elevation 42 .. 42")));
}

TEST_F(DemPreviewTest, NoDataHoleRemovesExactlyTheTrianglesTouchingIt)
{
    constexpr float noData = -9999.0f;
    ASSERT_TRUE(demPreviewWriteRaster(
        demPath(), 4, 4, [](int x, int y) { return x == 1 && y == 1 ? noData : float(x + y); }, noData));
    TerrainMesh mesh;
    QString description;
    QString error;
    ASSERT_TRUE(Vantrel3D::loadDem(demPath(), mesh, description, error)) << error.toStdString();
    // 18 triangles; six of them share the sample at column 1, row 1.
    EXPECT_EQ(mesh.vertices.size(), 12u * 3);
    for (const TerrainVertex& v : mesh.vertices) {
        EXPECT_FALSE(std::abs(v.position[0] + 1.0f / 3.0f) < 1e-6f && std::abs(v.position[2] + 1.0f / 3.0f) < 1e-6f);
        EXPECT_TRUE(std::isfinite(v.position[1]));
    }
    // The hole is not part of the height range.
    EXPECT_TRUE(description.contains(QStringLiteral("elevation 0 .. 6")));
}

TEST_F(DemPreviewTest, FailuresKeepTheCallersMeshAndDescription)
{
    constexpr float noData = -32768.0f;
    struct Case {
        const char* name;
        int width;
        int height;
        std::function<float(int, int)> value;
        const char* message;
    };
    const Case cases[] = {
        {"all-nodata.tif", 3, 3, [](int, int) { return noData; }, "DEM contains no valid elevation samples."},
        // Both triangles of the only cell touch the no-data sample.
        {"no-triangle.tif", 2, 2, [](int x, int y) { return x == 1 && y == 0 ? noData : 1.0f; },
         "DEM has no valid terrain triangles."},
        {"column.tif", 1, 200, [](int, int y) { return float(y); }, "A DEM must have at least 2 x 2 samples."},
        {"row.tif", 200, 1, [](int x, int) { return float(x); }, "A DEM must have at least 2 x 2 samples."},
    };
    for (const Case& c : cases) {
        const QString path = demPath(QString::fromLatin1(c.name));
        ASSERT_TRUE(demPreviewWriteRaster(path, c.width, c.height, c.value, noData));
        TerrainMesh mesh = demPreviewSentinelMesh();
        QString description = QStringLiteral("kept");
        QString error;
        EXPECT_FALSE(Vantrel3D::loadDem(path, mesh, description, error)) << c.name;
        EXPECT_EQ(error.toStdString(), c.message);
        EXPECT_EQ(mesh.revision, 7u);
        EXPECT_EQ(mesh.vertices.size(), 3u);
        EXPECT_EQ(description, QStringLiteral("kept"));
    }
}

TEST_F(DemPreviewTest, MissingFileFailsWithTheProvidersMessage)
{
    TerrainMesh mesh = demPreviewSentinelMesh();
    QString description = QStringLiteral("kept");
    QString error;
    EXPECT_FALSE(Vantrel3D::loadDem(demPath(QStringLiteral("absent.tif")), mesh, description, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(mesh.revision, 7u);
    EXPECT_EQ(description, QStringLiteral("kept"));
}

TEST_F(DemPreviewTest, HeightsEqualABilinearGdalReadNormalised)
{
    constexpr int width = 1000;
    constexpr int height = 500;
    constexpr int columns = 256;
    constexpr int rows = 128;
    const auto ramp = [](int x, int y) { return float(100.0 + 0.37 * x + 1.9 * y + 0.001 * x * y); };
    ASSERT_TRUE(demPreviewWriteRaster(demPath(), width, height, ramp));

    std::vector<float> direct(std::size_t(columns) * rows);
    {
        GDALDatasetH ds = GDALOpen(demPath().toUtf8().constData(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        GDALRasterIOExtraArg args;
        INIT_RASTERIO_EXTRA_ARG(args);
        args.eResampleAlg = GRIORA_Bilinear;
        const CPLErr err = GDALRasterIOEx(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, width, height, direct.data(),
                                          columns, rows, GDT_Float32, 0, 0, &args);
        GDALClose(ds);
        ASSERT_EQ(err, CE_None);
    }
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -minimum;
    for (const float v : direct) {
        minimum = std::min(minimum, double(v));
        maximum = std::max(maximum, double(v));
    }

    TerrainMesh mesh;
    QString description;
    QString error;
    ASSERT_TRUE(Vantrel3D::loadDem(demPath(), mesh, description, error)) << error.toStdString();
    ASSERT_EQ(mesh.vertices.size(), std::size_t(6) * (columns - 1) * (rows - 1));
    const float span = float(columns - 1);
    for (const TerrainVertex& v : mesh.vertices) {
        const int c = int(std::lround((v.position[0] * span + (columns - 1)) / 2.0));
        const int r = int(std::lround((v.position[2] * span + (rows - 1)) / 2.0));
        ASSERT_TRUE(c >= 0 && c < columns && r >= 0 && r < rows);
        const double expected = (double(direct[std::size_t(r) * columns + c]) - minimum) / (maximum - minimum) * 0.6;
        ASSERT_NEAR(v.position[1], expected, 1e-6) << c << ", " << r;
    }
}

TEST(TerrainVertexReservationTest, GrowsExactlyWithinTheGeometryLimit)
{
    TerrainMesh mesh;
    mesh.vertices.resize(2);
    mesh.vertices[1].material = 5.0f;
    Vantrel3D::reserveTerrainVertices(mesh, 10);
    EXPECT_EQ(mesh.vertices.capacity(), 10u);
    ASSERT_EQ(mesh.vertices.size(), 2u);
    EXPECT_EQ(mesh.vertices[1].material, 5.0f);
    // Smaller counts never shrink.
    Vantrel3D::reserveTerrainVertices(mesh, 4);
    EXPECT_EQ(mesh.vertices.capacity(), 10u);
}

TEST(TerrainVertexReservationTest, RefusesWhatTheHeadroomCannotHold)
{
    const std::string message = "CPU geometry memory limit reached. Reduce terrain resolution or load a smaller area.";
    struct Case {
        std::uint64_t limitExtra;
        std::uint64_t count;
        bool fits;
    };
    // The whole count is charged against the headroom, not only the growth.
    const Case cases[] = {{72 * 20, 20, true}, {72 * 20 - 1, 20, false}, {0, 11, false},
                          {0, std::numeric_limits<std::uint64_t>::max(), false}};
    for (const Case& c : cases) {
        TerrainMesh mesh;
        mesh.vertices.reserve(10);
        mesh.cpuGeometryLimitBytes = Vantrel3D::terrainGeometryCpuBytes(mesh) + c.limitExtra;
        if (c.fits) {
            Vantrel3D::reserveTerrainVertices(mesh, c.count);
            EXPECT_EQ(mesh.vertices.capacity(), c.count);
            continue;
        }
        try {
            Vantrel3D::reserveTerrainVertices(mesh, c.count);
            ADD_FAILURE() << c.count;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_EQ(mesh.vertices.capacity(), 10u);
    }
    // Geometry already over the limit refuses any growth.
    TerrainMesh over;
    over.vertices.reserve(4);
    over.cpuGeometryLimitBytes = 4 * 72 - 1;
    EXPECT_THROW(Vantrel3D::reserveTerrainVertices(over, 5), std::runtime_error);
}

TEST(ElevationProviderCreationTest, ProviderComesClosed)
{
    const auto provider = Vantrel3D::createElevationProvider();
    ASSERT_TRUE(provider);
    EXPECT_FALSE(provider->isOpen());
}

} // namespace
