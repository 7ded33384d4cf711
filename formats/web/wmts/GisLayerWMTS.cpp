#include "formats/web/wmts/GisLayerWMTS.h"

#include "formats/web/common/ServiceUrl.h"

namespace Vantrel::Formats::Raster::Wmts {

using Vantrel::Formats::Web::appendQueryItems;
using Vantrel::Formats::Web::percentEncoded;

namespace {

QString orDefault(const QString& value, const QString& fallback)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString layerName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("WMTS Layer") : name;
}

} // namespace

GisLayerWMTS::GisLayerWMTS(QString name, QString serviceUrl, QString layer, QString style, QString format,
                           QString tileMatrixSet, int minZoom, int maxZoom, int tileSize, QString attribution)
    : GisLayerXYZ(layerName(name), buildKvpUrlTemplate(serviceUrl, layer, style, format, tileMatrixSet), minZoom,
                  maxZoom, tileSize, std::move(attribution)),
      m_serviceUrl(std::move(serviceUrl)),
      m_layer(std::move(layer)),
      m_style(std::move(style)),
      m_format(std::move(format)),
      m_tileMatrixSet(std::move(tileMatrixSet))
{
}

GisLayerWMTS::GisLayerWMTS(QString name, QString urlTemplate, int minZoom, int maxZoom, int tileSize,
                           QString attribution)
    : GisLayerXYZ(layerName(name), restTemplateToTileTemplate(urlTemplate), minZoom, maxZoom, tileSize,
                  std::move(attribution)),
      m_customUrlTemplate(restTemplateToTileTemplate(urlTemplate))
{
}

GisLayerWMTS::~GisLayerWMTS() = default;

QString GisLayerWMTS::buildKvpUrlTemplate(const QString& serviceUrl, const QString& layer, const QString& style,
                                          const QString& format, const QString& tileMatrixSet)
{
    return appendQueryItems(
        serviceUrl,
        {QStringLiteral("SERVICE=WMTS"), QStringLiteral("REQUEST=GetTile"), QStringLiteral("VERSION=1.0.0"),
         QStringLiteral("LAYER=") + percentEncoded(layer.trimmed()),
         QStringLiteral("STYLE=") + percentEncoded(orDefault(style, QStringLiteral("default"))),
         QStringLiteral("FORMAT=") + percentEncoded(orDefault(format, QStringLiteral("image/png"))),
         QStringLiteral("TILEMATRIXSET=") + percentEncoded(orDefault(tileMatrixSet, QStringLiteral("WebMercatorQuad"))),
         QStringLiteral("TILEMATRIX={z}"), QStringLiteral("TILEROW={y}"), QStringLiteral("TILECOL={x}")});
}

QString GisLayerWMTS::restTemplateToTileTemplate(QString urlTemplate)
{
    static const std::pair<const char16_t*, const char16_t*> tokens[] = {
        {u"{TileMatrix}", u"{z}"},
        {u"{TileRow}", u"{y}"},
        {u"{TileCol}", u"{x}"},
        {u"{Style}", u"{style}"},
        {u"{TileMatrixSet}", u"{tileMatrixSet}"},
    };
    for (const auto& [from, to] : tokens)
        urlTemplate.replace(QString::fromUtf16(from), QString::fromUtf16(to), Qt::CaseInsensitive);
    return urlTemplate;
}

QString GisLayerWMTS::buildGetCapabilitiesUrl(const QString& serviceUrl)
{
    return appendQueryItems(serviceUrl, {QStringLiteral("SERVICE=WMTS"), QStringLiteral("REQUEST=GetCapabilities"),
                                         QStringLiteral("VERSION=1.0.0")});
}

void GisLayerWMTS::setText(QString& member, const QString& value)
{
    if (member == value)
        return;
    member = value;
    rebuildUrlTemplate();
}

void GisLayerWMTS::setServiceUrl(const QString& value) { setText(m_serviceUrl, value); }
void GisLayerWMTS::setLayer(const QString& value) { setText(m_layer, value); }
void GisLayerWMTS::setStyle(const QString& value) { setText(m_style, value); }
void GisLayerWMTS::setFormat(const QString& value) { setText(m_format, value); }
void GisLayerWMTS::setTileMatrixSet(const QString& value) { setText(m_tileMatrixSet, value); }

void GisLayerWMTS::setCustomUrlTemplate(const QString& urlTemplate)
{
    m_customUrlTemplate = restTemplateToTileTemplate(urlTemplate);
    rebuildUrlTemplate();
}

void GisLayerWMTS::clearCustomUrlTemplate()
{
    if (m_customUrlTemplate.isEmpty())
        return;
    m_customUrlTemplate.clear();
    rebuildUrlTemplate();
}

QString GisLayerWMTS::getTileUrlTemplate() const
{
    return urlTemplate();
}

QString GisLayerWMTS::getCapabilitiesUrl() const
{
    return buildGetCapabilitiesUrl(m_serviceUrl);
}

void GisLayerWMTS::rebuildUrlTemplate()
{
    setUrlTemplate(m_customUrlTemplate.isEmpty()
                       ? buildKvpUrlTemplate(m_serviceUrl, m_layer, m_style, m_format, m_tileMatrixSet)
                       : m_customUrlTemplate);
}

} // namespace Vantrel::Formats::Raster::Wmts
