#include "formats/gdal/raster/GdalWarpedView.h"

#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdalwarper.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// Points per raster edge whose positions bound the raster in the target.
constexpr int kEdgeSamples = 64;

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

} // namespace

GDALDataset* GdalWarpedView::create(GDALDataset& source, const char* targetWkt)
{
    GDALDatasetH handle = GDALDataset::ToHandle(&source);
    const std::unique_ptr<GDALWarpOptions, WarpOptionsDeleter> options(GDALCreateWarpOptions());
    options->eResampleAlg = GRA_Bilinear;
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
    if (geoTransform[2] == 0.0 && geoTransform[4] == 0.0)
        coverEdges(source, transformer, geoTransform, columns, rows);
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
    return GDALDataset::FromHandle(view);
}

} // namespace Vantrel::Formats::Common::Gdal
