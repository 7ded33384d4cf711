#pragma once

#include "formats/web/xyz/GisLayerXYZ.h"
#include "vantrel.formats_export.h"

#include <QPointF>
#include <QSize>

namespace Vantrel::Core::Shapes {
class GisExtent;
}

namespace Vantrel::Formats::Raster::Wms {

// An OGC Web Map Service shown as a tile layer: every XYZ tile is one GetMap
// image of the tile's box. Builds GetCapabilities and GetFeatureInfo URLs but
// never fetches them. Owned and changed on one thread.
class VANTREL_FORMATS_EXPORT GisLayerWMS : public Vantrel::Formats::Raster::Xyz::GisLayerXYZ {
public:
    GisLayerWMS(QString name, QString serviceUrl, QString layers, QString styles, QString version, QString crs,
                QString format, bool transparent, int minZoom, int maxZoom, int tileSize, QString attribution);
    ~GisLayerWMS() override;

    static QString buildGetMapUrlTemplate(const QString& serviceUrl, const QString& version, const QString& layers,
                                          const QString& styles, const QString& format, const QString& crs,
                                          bool transparent);
    static QString buildGetCapabilitiesUrl(const QString& serviceUrl, const QString& version);
    static QString buildFeatureInfoUrl(const QString& mapUrl, const Vantrel::Core::Shapes::GisExtent& extent,
                                       const QSize& imageSize, const QPointF& pixel, const QString& infoFormat,
                                       int featureCount);

    QString serviceUrl() const { return m_serviceUrl; }
    QString layers() const { return m_layers; }
    QString styles() const { return m_styles; }
    QString version() const { return m_version; }
    QString crs() const { return m_crs; }
    QString format() const { return m_format; }
    bool transparent() const { return m_transparent; }
    void setServiceUrl(const QString& value);
    void setLayers(const QString& value);
    void setStyles(const QString& value);
    void setVersion(const QString& value);
    void setCrs(const QString& value);
    void setFormat(const QString& value);
    void setTransparent(bool value);

    QString getMapUrlTemplate() const;
    QString getCapabilitiesUrl() const;
    QString featureInfoUrl(const Vantrel::Core::Shapes::GisExtent& extent, const QSize& imageSize,
                           const QPointF& pixel, const QString& infoFormat, int featureCount) const;

private:
    void rebuildUrlTemplate();
    void setText(QString& member, const QString& value);

    QString m_serviceUrl;
    QString m_layers;
    QString m_styles;
    QString m_version;
    QString m_crs;
    QString m_format;
    bool m_transparent = false;
};

} // namespace Vantrel::Formats::Raster::Wms
