#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisLayerProvider.h"
#include "formats/gdal/raster/GdalRasterMetadata.h"
#include "formats/gdal/raster/GdalRasterTileCacheStats.h"
#include "formats/gdal/raster/GdalRasterTileKey.h"
#include "formats/gdal/raster/GdalRasterWindowRequest.h"
#include "vantrel.formats_export.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Common::Gdal {

// Reads windows of one raster file into premultiplied ARGB32 images, from
// full resolution or an overview, through a least-recently-used memory
// cache priced in pixels. One mutex serialises the reads of a provider;
// tryReadCached* never waits for it. open, close and buildOverviews must
// not race metadata readers (see THREADING.md).
class VANTREL_FORMATS_EXPORT GdalRasterProvider : public Core::Layers::Providers::GisLayerProvider {
public:
    GdalRasterProvider();
    GdalRasterProvider(const GdalRasterProvider&) = delete;
    GdalRasterProvider& operator=(const GdalRasterProvider&) = delete;
    ~GdalRasterProvider() override;

    Core::Layers::Providers::GisLayerProviderType providerType() override;
    QString providerName() override;
    QString source() override;
    bool isOpen() const override;

    bool open(const QString& path, QString* error = nullptr);
    void close();
    const GdalRasterMetadata& metadata() const { return m_metadata; }

    QImage readWindow(const GdalRasterWindowRequest& request, QString* error = nullptr, bool* cacheHit = nullptr,
                      int* overviewLevel = nullptr) const;
    QImage readTile(const GdalRasterTileKey& key, QString* error = nullptr, bool* cacheHit = nullptr,
                    int* overviewLevel = nullptr) const;
    QImage tryReadCachedWindow(const GdalRasterWindowRequest& request, bool* cacheHit = nullptr,
                               int* overviewLevel = nullptr) const;
    QImage tryReadCachedTile(const GdalRasterTileKey& key, bool* cacheHit = nullptr,
                             int* overviewLevel = nullptr) const;

    // Whether the pixels can be read, checked as a load needs it and at a
    // bounded cost on every layout: false ("GDAL RasterIO failed." with
    // GDAL's reason) when the first block of the coarsest fitting level does
    // not read, for nothing of such a raster can be shown (a GeoTIFF's large
    // first strip is judged by its bytes instead: past the file's end, or not
    // starting as its compression's stream). Damage past it (a file cut part
    // way, a strip ending in the zeros of a stopped download) is found from a
    // GeoTIFF's block offsets and bytes, else by a preview read of a small
    // level or corner and centre blocks, and kept as readDamage(). Bypasses
    // the memory tile cache.
    bool checkReadable(QString* error = nullptr) const;
    // The first of what could not be read, by the check or by a read that
    // drew only the blocks that read or failed whole ("GDAL RasterIO failed."
    // with GDAL's reason); empty while everything read. Cleared by open and
    // close.
    QString readDamage() const;
    // Keeps `damage` as readDamage() unless one is kept already: for a
    // caller whose read of this raster failed whole.
    void noteDamage(const QString& damage) const;

    int suggestedOverviewLevel(double sourcePixelsPerOutputPixel) const;
    int selectedOverviewLevel(const GdalRasterWindowRequest& request) const;

    bool memoryTileCacheEnabled() const;
    void setMemoryTileCacheEnabled(bool enabled);
    int memoryTileCachePixelBudget() const;
    void setMemoryTileCachePixelBudget(int pixels);
    int memoryTileCacheMaximumItemPixels() const;
    void setMemoryTileCacheMaximumItemPixels(int pixels);
    GdalRasterTileCacheStats memoryTileCacheStats() const;
    void clearMemoryTileCache() const;

    // The extent, given in `targetCoordinateSystem`, of the raster warped into
    // that system. Null when the extent misses the raster (no error text).
    QImage readReprojectedWindow(const Core::Shapes::GisExtent& extent, const QString& targetCoordinateSystem,
                                 int width, int height, QString* error = nullptr) const;
    // The same for a background reader that must stay bounded however large
    // the raster: a read that would warp more than about four million source
    // pixels (after the raster's overviews) warps a copy of one nearest source
    // sample per output pixel instead, and `cancelled` is polled while GDAL
    // reads. A cancelled read is null with "GDAL raster read was cancelled.".
    QImage readReprojectedWindow(const Core::Shapes::GisExtent& extent, const QString& targetCoordinateSystem,
                                 int width, int height, QString* error, const std::function<bool()>& cancelled) const;

    static QList<int> defaultOverviewFactors();
    QList<int> recommendedOverviewFactors() const;
    QList<int> overviewFactors() const;
    bool hasRecommendedOverviewPyramid() const;
    QString overviewFilePath() const;
    // Bytes the recommended overview levels would take, uncompressed; 0
    // when closed.
    qint64 estimatedOverviewBytes() const;
    // Writes the recommended overviews to the external overview file and
    // reopens the raster; an empty resampling name means "AVERAGE".
    bool buildOverviews(const QString& resampling, const std::function<void(int)>& progress,
                        const std::function<bool()>& cancelled, QString* error = nullptr);

private:
    struct State;

    static GdalRasterWindowRequest normalizeRequest(const GdalRasterWindowRequest& request, int width,
                                                    int height);
    static void setError(QString* error, const QString& text);
    static Core::Layers::Defs::GisRasterWorldTransform toWorldTransform(const double* geoTransform);

    int resolvedOverviewLevel(const GdalRasterWindowRequest& normalized) const;
    // Bounded when `cancelled` is given.
    QImage readReprojected(const Core::Shapes::GisExtent& extent, const QString& targetCoordinateSystem, int width,
                           int height, QString* error, const std::function<bool()>* cancelled) const;
    // The read itself, under the provider's lock; `partial` set when only
    // part of a damaged raster read.
    QImage readReprojectedLocked(const Core::Shapes::GisExtent& extent, const QString& targetCoordinateSystem,
                                 int width, int height, QString* error, const std::function<bool()>* cancelled,
                                 bool& partial) const;

    std::unique_ptr<State> m_state;
    GdalRasterMetadata m_metadata;
};

} // namespace Vantrel::Formats::Common::Gdal
