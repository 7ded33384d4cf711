#include "formats/web/wms/GisLayerWMS.h"

#include "core/foundation/shapes/GisExtent.h"
#include "formats/web/common/ServiceUrl.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace Vantrel::Formats::Raster::Wms {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Formats::Web::appendQueryItems;
using Vantrel::Formats::Web::percentEncoded;

namespace {

constexpr double HalfWorld = 20037508.342789244;
constexpr double Pi = 3.141592653589793;

QString orDefault(const QString& value, const QString& fallback)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

bool isGeographic(const QString& crs)
{
    return crs.compare(QStringLiteral("EPSG:4326"), Qt::CaseInsensitive) == 0;
}

// First exact key with a non-empty value, else the first case-insensitive
// match with one; keys tried in turn.
QString lookup(const QList<QPair<QString, QString>>& items, const QStringList& keys, const QString& fallback)
{
    for (const QString& key : keys) {
        for (const auto& item : items) {
            if (item.first == key) {
                const QString value = item.second.trimmed();
                if (!value.isEmpty())
                    return value;
                break;
            }
        }
        for (const auto& item : items) {
            if (item.first.compare(key, Qt::CaseInsensitive) == 0 && !item.second.trimmed().isEmpty())
                return item.second.trimmed();
        }
    }
    return fallback;
}

// floor(v) clamped to 0..last, in double first: NaN and huge values have no
// int of their own.
int pixelIndex(double v, int last)
{
    const double f = std::floor(v);
    if (!(f >= 0))
        return 0;
    if (f > last)
        return last;
    return int(f);
}

QString fixed8(double v)
{
    return QString::number(v, 'f', 8);
}

// KEY=value with the value percent-encoded: the one form of the service's
// parameters in GetMap and GetFeatureInfo, so that both name the same layers
// (a "+" left as it is would be read as a space).
QString parameter(const char* key, const QString& value)
{
    return QLatin1String(key) + QLatin1Char('=') + percentEncoded(value);
}

} // namespace

GisLayerWMS::GisLayerWMS(QString name, QString serviceUrl, QString layers, QString styles, QString version,
                         QString crs, QString format, bool transparent, int minZoom, int maxZoom, int tileSize,
                         QString attribution)
    : GisLayerXYZ(name.isEmpty() ? QStringLiteral("WMS Layer") : name,
                  buildGetMapUrlTemplate(serviceUrl, version, layers, styles, format, crs, transparent), minZoom,
                  maxZoom, tileSize, std::move(attribution)),
      m_serviceUrl(std::move(serviceUrl)),
      m_layers(std::move(layers)),
      m_styles(std::move(styles)),
      m_version(std::move(version)),
      m_crs(std::move(crs)),
      m_format(std::move(format)),
      m_transparent(transparent)
{
}

GisLayerWMS::~GisLayerWMS() = default;

QString GisLayerWMS::buildGetMapUrlTemplate(const QString& serviceUrl, const QString& version, const QString& layers,
                                            const QString& styles, const QString& format, const QString& crs,
                                            bool transparent)
{
    const QString v = orDefault(version, QStringLiteral("1.3.0"));
    const QString c = orDefault(crs, QStringLiteral("EPSG:3857"));
    const QString f = orDefault(format, QStringLiteral("image/png"));
    const bool v13 = v.startsWith(QStringLiteral("1.3"));
    const QString box = isGeographic(c) ? (v13 ? QStringLiteral("{bbox-epsg-4326-latlon}") : QStringLiteral("{bbox-epsg-4326}"))
                                        : QStringLiteral("{bbox-epsg-3857}");
    return appendQueryItems(serviceUrl,
                            {QStringLiteral("SERVICE=WMS"), QStringLiteral("REQUEST=GetMap"),
                             parameter("VERSION", v), parameter("LAYERS", layers.trimmed()),
                             parameter("STYLES", styles.trimmed()), parameter("FORMAT", f),
                             QStringLiteral("TRANSPARENT=") + (transparent ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
                             parameter(v13 ? "CRS" : "SRS", c),
                             QStringLiteral("BBOX=") + box, QStringLiteral("WIDTH={tileSize}"),
                             QStringLiteral("HEIGHT={tileSize}")});
}

QString GisLayerWMS::buildGetCapabilitiesUrl(const QString& serviceUrl, const QString& version)
{
    return appendQueryItems(serviceUrl, {QStringLiteral("SERVICE=WMS"), QStringLiteral("REQUEST=GetCapabilities"),
                                         parameter("VERSION", orDefault(version, QStringLiteral("1.3.0")))});
}

QString GisLayerWMS::buildFeatureInfoUrl(const QString& mapUrl, const GisExtent& extent, const QSize& imageSize,
                                         const QPointF& pixel, const QString& infoFormat, int featureCount)
{
    QUrl url(mapUrl, QUrl::TolerantMode);
    const QUrlQuery query(url);
    const auto decoded = query.queryItems(QUrl::FullyDecoded);
    const QString version = lookup(decoded, {QStringLiteral("VERSION")}, QStringLiteral("1.3.0"));
    const QString crs = lookup(decoded, {QStringLiteral("CRS"), QStringLiteral("SRS")}, QStringLiteral("EPSG:3857"));
    const QString layers = lookup(decoded, {QStringLiteral("LAYERS")}, QString());
    const QString styles = lookup(decoded, {QStringLiteral("STYLES")}, QString());
    const QString format = lookup(decoded, {QStringLiteral("FORMAT")}, QStringLiteral("image/png"));
    const int width = qMax(imageSize.width(), 1);
    const int height = qMax(imageSize.height(), 1);
    const int i = pixelIndex(pixel.x(), width - 1);
    const int j = pixelIndex(pixel.y(), height - 1);
    const bool v13 = version.startsWith(QStringLiteral("1.3"));

    static const QStringList removed = {
        QStringLiteral("REQUEST"), QStringLiteral("LAYERS"),       QStringLiteral("STYLES"),
        QStringLiteral("FORMAT"),  QStringLiteral("BBOX"),         QStringLiteral("WIDTH"),
        QStringLiteral("HEIGHT"),  QStringLiteral("I"),            QStringLiteral("J"),
        QStringLiteral("X"),       QStringLiteral("Y"),            QStringLiteral("QUERY_LAYERS"),
        QStringLiteral("INFO_FORMAT"), QStringLiteral("FEATURE_COUNT")};
    // The service's own items stay as they were written.
    QStringList items;
    for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8());
        if (!removed.contains(key, Qt::CaseInsensitive))
            items.append(item);
    }

    QString box;
    if (!isGeographic(crs)) {
        box = QStringLiteral("%1,%2,%3,%4")
                  .arg(fixed8(extent.xMin()), fixed8(extent.yMin()), fixed8(extent.xMax()), fixed8(extent.yMax()));
    } else {
        const auto lon = [](double x) { return x / HalfWorld * 180; };
        const auto lat = [](double y) { return (2 * std::atan(std::exp(y / HalfWorld * Pi)) - Pi / 2) * 180 / Pi; };
        const double minLon = lon(extent.xMin());
        const double maxLon = lon(extent.xMax());
        const double minLat = lat(extent.yMin());
        const double maxLat = lat(extent.yMax());
        box = v13 ? QStringLiteral("%1,%2,%3,%4").arg(fixed8(minLat), fixed8(minLon), fixed8(maxLat), fixed8(maxLon))
                  : QStringLiteral("%1,%2,%3,%4").arg(fixed8(minLon), fixed8(minLat), fixed8(maxLon), fixed8(maxLat));
    }

    items << QStringLiteral("REQUEST=GetFeatureInfo") << parameter("LAYERS", layers)
          << parameter("QUERY_LAYERS", layers) << parameter("STYLES", styles) << parameter("FORMAT", format)
          << parameter("INFO_FORMAT", orDefault(infoFormat, QStringLiteral("text/plain")))
          << QStringLiteral("FEATURE_COUNT=") + QString::number(qMax(featureCount, 1))
          << QStringLiteral("BBOX=") + box << QStringLiteral("WIDTH=") + QString::number(width)
          << QStringLiteral("HEIGHT=") + QString::number(height)
          << (v13 ? QStringLiteral("I=") : QStringLiteral("X=")) + QString::number(i)
          << (v13 ? QStringLiteral("J=") : QStringLiteral("Y=")) + QString::number(j);
    url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

void GisLayerWMS::setText(QString& member, const QString& value)
{
    if (member == value)
        return;
    member = value;
    rebuildUrlTemplate();
}

void GisLayerWMS::setServiceUrl(const QString& value) { setText(m_serviceUrl, value); }
void GisLayerWMS::setLayers(const QString& value) { setText(m_layers, value); }
void GisLayerWMS::setStyles(const QString& value) { setText(m_styles, value); }
void GisLayerWMS::setVersion(const QString& value) { setText(m_version, value); }
void GisLayerWMS::setCrs(const QString& value) { setText(m_crs, value); }
void GisLayerWMS::setFormat(const QString& value) { setText(m_format, value); }

void GisLayerWMS::setTransparent(bool value)
{
    if (m_transparent == value)
        return;
    m_transparent = value;
    rebuildUrlTemplate();
}

QString GisLayerWMS::getMapUrlTemplate() const
{
    return urlTemplate();
}

QString GisLayerWMS::getCapabilitiesUrl() const
{
    return buildGetCapabilitiesUrl(m_serviceUrl, m_version);
}

QString GisLayerWMS::featureInfoUrl(const GisExtent& extent, const QSize& imageSize, const QPointF& pixel,
                                    const QString& infoFormat, int featureCount) const
{
    return buildFeatureInfoUrl(urlTemplate(), extent, imageSize, pixel, infoFormat, featureCount);
}

void GisLayerWMS::rebuildUrlTemplate()
{
    setUrlTemplate(buildGetMapUrlTemplate(m_serviceUrl, m_version, m_layers, m_styles, m_format, m_crs, m_transparent));
}

} // namespace Vantrel::Formats::Raster::Wms
