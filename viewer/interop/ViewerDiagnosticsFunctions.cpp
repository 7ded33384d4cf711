// Raster and tile diagnostics as JSON for C hosts.
#include "viewer/interop/RasterDiagnostics.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "formats/gdal/raster/GisLayerGdalRaster.h"
#include "formats/gdal/raster/tiff/GisLayerTIFF.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "viewer/widget/GisViewer.h"

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

namespace {

const QString emptyObject = QStringLiteral("{}");

// The report `build` makes for the layer at the position when it is of class
// Layer; "{}" for a null viewer, a missing layer, another kind of layer or a
// failure while building.
template <typename Layer, typename Build>
int handOutLayerReport(void* handle, int layerIndex, wchar_t* buffer, int capacity, Build build)
{
    return handOutViewerText(
        handle, buffer, capacity,
        [&](GisViewer& viewer) -> std::optional<QString> {
            auto* layer = dynamic_cast<Layer*>(viewer.mapLayerAt(layerIndex));
            if (!layer)
                return std::nullopt;
            return compactJson(build(*layer));
        },
        emptyObject);
}

} // namespace

extern "C" {

int VantrelViewer_GetRasterOverviewDiagnosticsJson(void* viewer, int layerIndex, bool runBenchmark, wchar_t* buffer,
                                                   int capacity)
{
    using Vantrel::Formats::Common::Gdal::GisLayerGdalRaster;
    return handOutLayerReport<GisLayerGdalRaster>(
        viewer, layerIndex, buffer, capacity,
        [runBenchmark](GisLayerGdalRaster& layer) { return rasterOverviewDiagnostics(layer, runBenchmark); });
}

int VantrelViewer_GetRasterTileCacheDiagnosticsJson(void* viewer, int layerIndex, bool runBenchmark,
                                                    bool clearCacheFirst, wchar_t* buffer, int capacity)
{
    using Vantrel::Formats::Common::Gdal::GisLayerGdalRaster;
    return handOutLayerReport<GisLayerGdalRaster>(
        viewer, layerIndex, buffer, capacity, [runBenchmark, clearCacheFirst](GisLayerGdalRaster& layer) {
            return rasterTileCacheDiagnostics(layer, runBenchmark, clearCacheFirst);
        });
}

int VantrelViewer_GetRasterWorldTransformJson(void* viewer, int layerIndex, double pixelX, double pixelY,
                                              wchar_t* buffer, int capacity)
{
    using Vantrel::Formats::Raster::Tiff::GisLayerTIFF;
    return handOutLayerReport<GisLayerTIFF>(viewer, layerIndex, buffer, capacity, [pixelX, pixelY](GisLayerTIFF& layer) {
        return rasterWorldTransformDiagnostics(layer, pixelX, pixelY);
    });
}

int VantrelViewer_GetXyzLayerDiagnosticsJson(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    using Vantrel::Formats::Raster::Xyz::GisLayerXYZ;
    return handOutLayerReport<GisLayerXYZ>(viewer, layerIndex, buffer, capacity,
                                           [](GisLayerXYZ& layer) { return xyzLayerDiagnostics(layer); });
}

} // extern "C"
