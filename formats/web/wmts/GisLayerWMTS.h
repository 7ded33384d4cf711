#pragma once

#include "formats/web/xyz/GisLayerXYZ.h"
#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Raster::Wmts {

// An OGC WMTS 1.0.0 service as a tile layer: tile matrix = zoom, row and
// column = XYZ row and column. Key-value-pair GetTile requests, or a custom
// (REST) template in their place. Owned and changed on one thread.
class VANTREL_FORMATS_EXPORT GisLayerWMTS : public Vantrel::Formats::Raster::Xyz::GisLayerXYZ {
public:
    GisLayerWMTS(QString name, QString serviceUrl, QString layer, QString style, QString format,
                 QString tileMatrixSet, int minZoom, int maxZoom, int tileSize, QString attribution);
    GisLayerWMTS(QString name, QString urlTemplate, int minZoom, int maxZoom, int tileSize, QString attribution);
    ~GisLayerWMTS() override;

    static QString buildKvpUrlTemplate(const QString& serviceUrl, const QString& layer, const QString& style,
                                       const QString& format, const QString& tileMatrixSet);
    static QString restTemplateToTileTemplate(QString urlTemplate);
    static QString buildGetCapabilitiesUrl(const QString& serviceUrl);

    QString serviceUrl() const { return m_serviceUrl; }
    QString layer() const { return m_layer; }
    QString style() const { return m_style; }
    QString format() const { return m_format; }
    QString tileMatrixSet() const { return m_tileMatrixSet; }
    void setServiceUrl(const QString& value);
    void setLayer(const QString& value);
    void setStyle(const QString& value);
    void setFormat(const QString& value);
    void setTileMatrixSet(const QString& value);
    void setCustomUrlTemplate(const QString& urlTemplate);
    void clearCustomUrlTemplate();
    bool usesCustomUrlTemplate() const { return !m_customUrlTemplate.isEmpty(); }
    QString getTileUrlTemplate() const;
    QString getCapabilitiesUrl() const;

private:
    void rebuildUrlTemplate();
    void setText(QString& member, const QString& value);

    QString m_serviceUrl;
    QString m_layer;
    QString m_style;
    QString m_format;
    QString m_tileMatrixSet;
    QString m_customUrlTemplate;
};

} // namespace Vantrel::Formats::Raster::Wmts
