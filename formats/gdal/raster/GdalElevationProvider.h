#pragma once

#include "core/layers/layers/GisLayerProvider.h"
#include "formats/gdal/raster/GdalElevationMetadata.h"
#include "formats/gdal/raster/GdalElevationOpenOptions.h"
#include "formats/gdal/raster/GdalRasterWindowRequest.h"
#include "vantrel.formats_export.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Common::Gdal {

// Reads one band of a raster file as row-major 32-bit floats, resampled
// bilinearly to the requested grid; values are never converted. Reads are
// serialised by the provider's mutex; open before sharing across threads.
class VANTREL_FORMATS_EXPORT GdalElevationProvider : public Core::Layers::Providers::GisLayerProvider {
public:
    GdalElevationProvider();
    GdalElevationProvider(const GdalElevationProvider&) = delete;
    GdalElevationProvider& operator=(const GdalElevationProvider&) = delete;
    ~GdalElevationProvider() override;

    Core::Layers::Providers::GisLayerProviderType providerType() override;
    QString providerName() override;
    QString source() override;
    bool isOpen() const override;

    bool open(const QString& path, int band, QString* error = nullptr);
    // The same for a background load: a cancel stops the value-range scan
    // between blocks ("GDAL elevation open was cancelled."), and a caller
    // that needs no value range skips the scan.
    bool open(const QString& path, int band, QString* error, const GdalElevationOpenOptions& options);
    void close();
    const GdalElevationMetadata& metadata() const { return m_metadata; }

    QList<float> readWindow(const GdalRasterWindowRequest& request, QString* error = nullptr) const;
    // The same for a background load: `cancelled` is polled while GDAL reads.
    // A window of more than 2^26 source pixels is read in pieces of about four
    // million, whose values equal one read's up to float rounding. A
    // cancelled read returns no values and "GDAL elevation read was
    // cancelled.".
    QList<float> readWindow(const GdalRasterWindowRequest& request, QString* error,
                            const std::function<bool()>& cancelled) const;
    QList<float> readAll(QString* error = nullptr) const;

    // The window (x, y, width, height) at its own size, block by block of
    // the file where it does not read whole: the values of blocks GDAL
    // cannot read are NaN, and `partial` says there were some (with the whole
    // read's failure in `error`). Empty (with the reason) only when the
    // provider is closed or the window is invalid.
    QList<float> readReadable(int x, int y, int width, int height, QString* error, bool* partial) const;

    // What of the band did not read while an open with `partialRange` took
    // its range ("GDAL elevation RasterIO failed." with GDAL's reason);
    // empty when it all read.
    QString readDamage() const;

private:
    struct State;

    static GdalRasterWindowRequest normalizeRequest(const GdalRasterWindowRequest& request, int width,
                                                    int height);
    static void setError(QString* error, const QString& text);
    static Core::Layers::Defs::GisRasterWorldTransform toWorldTransform(const double* geoTransform);

    std::unique_ptr<State> m_state;
    GdalElevationMetadata m_metadata;
};

} // namespace Vantrel::Formats::Common::Gdal
