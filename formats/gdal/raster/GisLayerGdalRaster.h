#pragma once

#include "core/layers/layers/GisLayerRaster.h"
#include "formats/gdal/raster/GdalRasterProvider.h"
#include "vantrel.formats_export.h"

#include <QImage>
#include <QString>

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// A raster layer read through GDAL. The viewer draws it window by window
// through provider(); the layer itself holds no pixels once opened.
class VANTREL_FORMATS_EXPORT GisLayerGdalRaster : public Core::Layers::GisLayerRaster {
public:
    explicit GisLayerGdalRaster(const QString& path);
    ~GisLayerGdalRaster() override;

    void open() override;
    void close() override;
    Core::Layers::Providers::GisLayerProvider* layerProvider() override;
    const Core::Layers::Providers::GisLayerProvider* layerProvider() const override;
    const QImage& image() const override;

    // Throws std::runtime_error when GDAL cannot open the file.
    virtual void open(const std::function<void(int)>& progress);

    const QString& path() const { return m_path; }
    GdalRasterProvider& provider() { return m_provider; }
    const GdalRasterProvider& provider() const { return m_provider; }
    const GdalRasterMetadata& metadata() const { return m_provider.metadata(); }

protected:
    virtual void afterOpen();
    virtual int previewMaximumDimension() const;

private:
    QImage readPreviewImage(const GdalRasterMetadata& metadata, QString* error) const;

    QString m_path;
    GdalRasterProvider m_provider;
    QImage m_previewImage;
};

} // namespace Vantrel::Formats::Common::Gdal
