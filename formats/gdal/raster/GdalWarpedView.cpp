#include "formats/gdal/raster/GdalWarpedView.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/raster/GdalRasterPoles.h"
#include "formats/gdal/raster/GdalRasterSupport.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// Points per raster edge whose positions bound the raster in the target.
constexpr int kEdgeSamples = 64;
// Points of the ring around a pole a raster holds, one a degree.
constexpr int kPoleRingSamples = 360;
// Columns or rows a grid widened to a pole keeps at most.
constexpr double kPoleGridLimit = 16384.0;

struct WarpOptionsDeleter {
    void operator()(GDALWarpOptions* options) const { GDALDestroyWarpOptions(options); }
};

// The source's no-data values, as GDALAutoCreateWarpedVRT takes them: one
// the band's type cannot hold is not one.
void takeNoData(GDALWarpOptions& options)
{
    for (int i = 0; i < options.nBandCount; ++i) {
        GDALRasterBandH band = GDALGetRasterBand(options.hSrcDS, options.panSrcBands[i]);
        int hasNoData = FALSE;
        const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
        if (!hasNoData)
            continue;
        int clamped = FALSE;
        int rounded = FALSE;
        GDALAdjustValueToDataType(GDALGetRasterDataType(band), noData, &clamped, &rounded);
        if (clamped)
            continue;
        GDALWarpInitNoDataReal(&options, -1e10);
        options.padfSrcNoDataReal[i] = noData;
        options.padfDstNoDataReal[i] = noData;
    }
    if (options.padfDstNoDataReal != nullptr && CSLFetchNameValue(options.papszWarpOptions, "INIT_DEST") == nullptr)
        options.papszWarpOptions = CSLSetNameValue(options.papszWarpOptions, "INIT_DEST", "NO_DATA");
}

// Stretches the suggested grid (origin at its west and north edges) over the
// raster's edges as `transformer` places them, keeping its pixel counts.
void coverEdges(GDALDataset& source, void* transformer, double* geoTransform, int columns, int rows)
{
    const double width = source.GetRasterXSize();
    const double height = source.GetRasterYSize();
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i <= kEdgeSamples; ++i) {
        const double t = double(i) / kEdgeSamples;
        for (const auto& [column, row] : {std::pair{t * width, 0.0}, {t * width, height}, {0.0, t * height},
                                          {width, t * height}}) {
            x.push_back(column);
            y.push_back(row);
        }
    }
    std::vector<double> z(x.size(), 0.0);
    std::vector<int> transformed(x.size(), FALSE);
    GDALGenImgProjTransform(transformer, FALSE, int(x.size()), x.data(), y.data(), z.data(), transformed.data());
    double east = geoTransform[0] + columns * geoTransform[1];
    double south = geoTransform[3] + rows * geoTransform[5];
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!transformed[i] || !std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        east = std::max(east, x[i]);
        south = std::min(south, y[i]);
    }
    // Only the edges the rounding may leave short move, and by less than a
    // pixel: a footprint reaching further is one the suggestion clipped.
    const double pixelX = (east - geoTransform[0]) / columns;
    const double pixelY = (south - geoTransform[3]) / rows;
    if (pixelX > geoTransform[1] && pixelX < geoTransform[1] * (1.0 + 1.0 / columns))
        geoTransform[1] = pixelX;
    if (pixelY < geoTransform[5] && pixelY > geoTransform[5] * (1.0 + 1.0 / rows))
        geoTransform[5] = pixelY;
}

// The latitudes the target's system reaches (Web Mercator's area of use ends
// at 85.06 degrees; a geographic target reaches the poles).
void targetLatitudes(const OGRSpatialReference& target, double& south, double& north)
{
    double west = 0.0;
    double east = 0.0;
    double areaSouth = 0.0;
    double areaNorth = 0.0;
    const char* name = nullptr;
    if (target.GetAreaOfUse(&west, &areaSouth, &east, &areaNorth, &name) && areaSouth >= -90.0
        && areaNorth <= 90.0 && areaSouth < areaNorth) {
        south = areaSouth;
        north = areaNorth;
    }
}

// GDAL's suggested grid follows the raster's edges, so a raster holding a
// pole (a polar stereographic one) lost everything poleward of them: the grid
// is widened over the ring around each pole it holds, at the furthest
// latitude the target reaches, where that ring lies on the raster. Keeps
// the pixel size.
void coverPoles(GDALDataset& source, const char* targetWkt, void* transformer, double* g, int& columns, int& rows)
{
    double sourceTransform[6] = {};
    if (source.GetGeoTransform(sourceTransform) != CE_None)
        return;
    const GdalRasterPoles poles =
        GdalRasterPoles::of(QString::fromUtf8(source.GetProjectionRef()),
                            RasterSupport::toWorldTransform(sourceTransform), source.GetRasterXSize(),
                            source.GetRasterYSize());
    if (!poles.any())
        return;
    const GdalErrorWatch quiet;
    OGRSpatialReference target;
    if (target.importFromWkt(targetWkt) != OGRERR_NONE)
        return;
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRSpatialReference> geographic(target.CloneGeogCS());
    if (!geographic)
        return;
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> toTarget(
        OGRCreateCoordinateTransformation(geographic.get(), &target));
    if (!toTarget)
        return;
    double south = -90.0;
    double north = 90.0;
    targetLatitudes(target, south, north);
    double west = g[0];
    double east = g[0] + columns * g[1];
    double top = g[3];
    double bottom = g[3] + rows * g[5];
    const auto coverRing = [&](double latitude) {
        std::vector<double> x;
        std::vector<double> y;
        for (int i = 0; i <= kPoleRingSamples; ++i) {
            x.push_back(-180.0 + 360.0 * i / kPoleRingSamples);
            y.push_back(latitude);
        }
        std::vector<int> placed(x.size(), FALSE);
        toTarget->Transform(int(x.size()), x.data(), y.data(), nullptr, placed.data());
        // Back onto the raster: only the ring's points it covers widen the grid.
        std::vector<double> col(x);
        std::vector<double> row(y);
        std::vector<double> z(x.size(), 0.0);
        std::vector<int> onRaster(x.size(), FALSE);
        GDALGenImgProjTransform(transformer, TRUE, int(x.size()), col.data(), row.data(), z.data(), onRaster.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!placed[i] || !onRaster[i] || !std::isfinite(x[i]) || !std::isfinite(y[i])
                || !(col[i] >= 0.0 && col[i] <= source.GetRasterXSize() && row[i] >= 0.0
                     && row[i] <= source.GetRasterYSize()))
                continue;
            west = std::min(west, x[i]);
            east = std::max(east, x[i]);
            top = std::max(top, y[i]);
            bottom = std::min(bottom, y[i]);
        }
    };
    if (poles.south)
        coverRing(south);
    if (poles.north)
        coverRing(north);
    double pixelX = g[1];
    double pixelY = g[5];
    // A finer grid than the raster's edges asked for is never made; a much
    // larger one keeps its size by coarser pixels.
    const double scale = std::max({1.0, (east - west) / pixelX / kPoleGridLimit, (bottom - top) / pixelY / kPoleGridLimit});
    pixelX *= scale;
    pixelY *= scale;
    g[0] = west;
    g[3] = top;
    g[1] = pixelX;
    g[5] = pixelY;
    columns = std::max(1, int(std::ceil((east - west) / pixelX - 1e-9)));
    rows = std::max(1, int(std::ceil((bottom - top) / pixelY - 1e-9)));
}

} // namespace

GDALDataset* GdalWarpedView::create(GDALDataset& source, const char* targetWkt)
{
    GDALDatasetH handle = GDALDataset::ToHandle(&source);
    const std::unique_ptr<GDALWarpOptions, WarpOptionsDeleter> options(GDALCreateWarpOptions());
    // Palette indices are names, not amounts: a blend of two is a third colour.
    GDALColorTable* palette =
        source.GetRasterCount() == 1 ? source.GetRasterBand(1)->GetColorTable() : nullptr;
    options->eResampleAlg = palette != nullptr ? GRA_NearestNeighbour : GRA_Bilinear;
    options->hSrcDS = handle;
    GDALWarpInitDefaultBandMapping(options.get(), source.GetRasterCount());
    takeNoData(*options);

    char** transformOptions = CSLSetNameValue(nullptr, "DST_SRS", targetWkt);
    void* transformer = GDALCreateGenImgProjTransformer2(handle, nullptr, transformOptions);
    CSLDestroy(transformOptions);
    if (transformer == nullptr)
        return nullptr;
    double geoTransform[6] = {};
    int columns = 0;
    int rows = 0;
    if (GDALSuggestedWarpOutput(handle, GDALGenImgProjTransform, transformer, geoTransform, &columns, &rows)
            != CE_None
        || columns < 1 || rows < 1) {
        GDALDestroyGenImgProjTransformer(transformer);
        return nullptr;
    }
    if (geoTransform[2] == 0.0 && geoTransform[4] == 0.0) {
        coverEdges(source, transformer, geoTransform, columns, rows);
        coverPoles(source, targetWkt, transformer, geoTransform, columns, rows);
    }
    GDALSetGenImgProjTransformerDstGeoTransform(transformer, geoTransform);
    options->pfnTransformer = GDALGenImgProjTransform;
    options->pTransformerArg = transformer;
    // The view owns the transformer from here on; a refused one is left to
    // GDAL, as its own automatic view leaves it (destroying it here could
    // free it twice).
    GDALDatasetH view = GDALCreateWarpedVRT(handle, columns, rows, geoTransform, options.get());
    if (view == nullptr)
        return nullptr;
    GDALSetProjection(view, targetWkt);
    GDALDataset* dataset = GDALDataset::FromHandle(view);
    if (palette != nullptr && dataset->GetRasterBand(1)->GetColorTable() == nullptr)
        dataset->GetRasterBand(1)->SetColorTable(palette);
    return dataset;
}

} // namespace Vantrel::Formats::Common::Gdal
