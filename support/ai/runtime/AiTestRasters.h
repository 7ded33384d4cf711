#pragma once

#include <QString>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <functional>
#include <vector>

namespace Vantrel::AI::Testing {

// Writes value(band, x, y) into every band of an open dataset, row by row, as Float32.
inline bool writeRasterBands(GDALDatasetH ds, int width, int height, int bands,
                             const std::function<float(int, int, int)>& value)
{
    std::vector<float> row(static_cast<size_t>(width));
    bool ok = true;
    for (int b = 0; b < bands && ok; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = value(b, x, y);
            ok = GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float32, 0, 0) == CE_None;
        }
    }
    return ok;
}

// Writes a Float32 GeoTIFF in EPSG:32632 with a 10 m geotransform; value(band, x, y), band 0-based.
inline bool writeRaster(const QString& path, int width, int height, int bands,
                        const std::function<float(int, int, int)>& value)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), width, height, bands, GDT_Float32, nullptr);
    if (!ds)
        return false;
    double transform[6] = {500000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0};
    GDALSetGeoTransform(ds, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32632);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(ds, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    const bool ok = writeRasterBands(ds, width, height, bands, value);
    GDALClose(ds);
    return ok;
}

// A smooth, band-dependent test pattern.
inline float pattern(int band, int x, int y)
{
    return static_cast<float>(((x * 7 + y * 13 + band * 29) % 97)) / 97.0f - 0.4f;
}

} // namespace Vantrel::AI::Testing
