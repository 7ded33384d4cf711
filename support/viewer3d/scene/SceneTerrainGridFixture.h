#pragma once

// A scene terrain grid over a UTM 33N DEM, built the way the loader places
// its lattice: lattice (column, row) at the pixel centres, positions in the
// scene's ENU frame around the grid centre. Shared by the terrain height,
// road draping tests and the road benchmark.

#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/TerrainGrid.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace Vantrel3D::TerrainGridFixture {

constexpr double originEasting = 500000.0;
constexpr double originNorthing = 5000000.0;

// GDAL geotransform of the DEM: north-up square pixels.
inline std::array<double, 6> demGeoTransform(double pixel)
{
    return {originEasting, pixel, 0.0, originNorthing, 0.0, -pixel};
}

// Writes a Float32 GeoTIFF in EPSG:32633; NaN heights become no-data.
inline bool writeDem(const QString& path, int columns, int rows, double pixel,
                     const std::function<double(int, int)>& height)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), columns, rows, 1, GDT_Float32, nullptr);
    if (!dataset)
        return false;
    auto transform = demGeoTransform(pixel);
    GDALSetGeoTransform(dataset, transform.data());
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32633);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
    std::vector<float> values(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values[std::size_t(r) * std::size_t(columns) + std::size_t(c)] = float(height(c, r));
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, -9999.0);
    for (float& v : values)
        if (v != v)
            v = -9999.0f;
    const bool ok = GDALRasterIO(band, GF_Write, 0, 0, columns, rows, values.data(), columns, rows, GDT_Float32, 0,
                                 0) == CE_None;
    GDALClose(dataset);
    return ok;
}

// The grid of a columns x rows DEM with the given pixel size; a NaN height is
// a missing sample. East and north come from the ellipsoid surface so that a
// query at a sample's east/north maps back onto that sample.
inline TerrainGrid utmGrid(int columns, int rows, double pixel, const std::function<double(int, int)>& height,
                           double renderScale = 1.0)
{
    TerrainGrid grid;
    grid.width = columns;
    grid.height = rows;
    grid.renderScale = renderScale;
    const auto gt = demGeoTransform(pixel);
    grid.frame.originX = gt[0] + 0.5 * gt[1];
    grid.frame.originY = gt[3] + 0.5 * gt[5];
    grid.frame.xPerColumn = gt[1];
    grid.frame.xPerRow = gt[2];
    grid.frame.yPerColumn = gt[4];
    grid.frame.yPerRow = gt[5];
    grid.transform = std::make_shared<HorizontalTransform>(QStringLiteral("EPSG:32633"));
    const auto centre = grid.frame.world((columns - 1) / 2.0, (rows - 1) / 2.0);
    auto reference = std::make_shared<SceneReference>(grid.transform->toWgs84(centre[0], centre[1], 0.0));
    grid.reference = reference;
    grid.positions.reserve(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const auto world = grid.frame.world(c, r);
            const Vec3d enu = reference->toEnu(grid.transform->toWgs84(world[0], world[1], 0.0));
            const double h = height(c, r);
            grid.samples.push_back(float(h));
            grid.positions.push_back({enu.x, enu.y, h});
        }
    }
    return grid;
}

} // namespace Vantrel3D::TerrainGridFixture
