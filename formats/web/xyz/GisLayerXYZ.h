#pragma once

#include "core/layers/layers/GisLayerRaster.h"
#include "formats/web/xyz/XyzTileProvider.h"
#include "vantrel.formats_export.h"

#include <QImage>
#include <QString>

namespace Vantrel::Formats::Raster::Xyz {

// A web tile service as a raster layer in Web Mercator whose pixel grid is the
// tile pyramid at its highest zoom level. Holds no pixels: its provider
// fetches and caches the tiles. Owned and changed on one thread.
class VANTREL_FORMATS_EXPORT GisLayerXYZ : public Vantrel::Core::Layers::GisLayerRaster {
public:
    static constexpr int MaximumZoom = 21;

    GisLayerXYZ(QString name, QString urlTemplate, int minZoom, int maxZoom, int tileSize, QString attribution);
    ~GisLayerXYZ() override;

    void open() override;
    void close() override;
    Vantrel::Core::Layers::Providers::GisLayerProvider* layerProvider() override;
    const Vantrel::Core::Layers::Providers::GisLayerProvider* layerProvider() const override;
    const QImage& image() const override;

    const QString& urlTemplate() const;
    void setUrlTemplate(const QString& urlTemplate);
    QString attribution() const;
    void setAttribution(const QString& attribution);
    int minZoom() const { return m_minZoom; }
    int maxZoom() const { return m_maxZoom; }
    void setMinZoom(int zoom);
    void setMaxZoom(int zoom);
    int tileSize() const { return m_tileSize; }
    void setTileSize(int tileSize);
    QString cacheDirectory() const;
    QString configuredCacheDirectory() const;
    void setCacheDirectory(const QString& directory);
    bool localCacheEnabled() const;
    void setLocalCacheEnabled(bool enabled);
    XyzTileProvider& provider() { return m_provider; }
    const XyzTileProvider& provider() const { return m_provider; }

private:
    void updateRasterMetadata();

    XyzTileProvider m_provider;
    QImage m_image;
    int m_minZoom = 0;
    int m_maxZoom = 0;
    int m_tileSize = 256;
};

} // namespace Vantrel::Formats::Raster::Xyz
