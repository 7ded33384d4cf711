// Expansion of tile URL templates on the Web Mercator XYZ grid.
#include "formats/web/xyz/XyzTileProvider.h"

#include "formats/web/xyz/XyzTileProviderState.h"

#include <QMutexLocker>

#include <cmath>
#include <cstdint>

namespace Vantrel::Formats::Raster::Xyz {

namespace {

constexpr double HalfWorld = 20037508.342789244;
constexpr double World = 40075016.68557849;
constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;

QString fixed8(double value)
{
    return QString::number(value, 'f', 8);
}

QString box(double a, double b, double c, double d)
{
    return QStringLiteral("%1,%2,%3,%4").arg(fixed8(a), fixed8(b), fixed8(c), fixed8(d));
}

// Bit b of v, for any b: positions past the 32 bits of an int read as 0.
int bitOf(int v, int b)
{
    return b < 32 ? int((std::uint32_t(v) >> b) & 1u) : 0;
}

} // namespace

QString XyzTileProvider::quadKeyForTile(int z, int x, int y)
{
    QString key;
    if (z <= 0)
        return key;
    key.reserve(z);
    for (int b = z - 1; b >= 0; --b)
        key.append(QChar(u'0' + bitOf(x, b) + 2 * bitOf(y, b)));
    return key;
}

QString XyzTileProvider::subdomainForTile(int z, int x, int y)
{
    // Wrapping 32-bit products, as the subdomain letters of existing caches rely on.
    const std::uint32_t h = (std::uint32_t(y) * 83492791u) ^ (std::uint32_t(z) * 73856093u)
        ^ (std::uint32_t(x) * 19349663u);
    const std::int32_t signedH = std::int32_t(h);
    const std::uint32_t magnitude = signedH < 0 ? std::uint32_t(0) - h : h;
    static const char* const letters[] = {"a", "b", "c"};
    return QString::fromLatin1(letters[magnitude % 3u]);
}

QString XyzTileProvider::tileUrl(int z, int x, int y) const
{
    QString url;
    int size = 0;
    {
        QMutexLocker lock(&state->mutex);
        url = state->urlTemplate;
        size = state->tileSize;
    }
    if (url.isEmpty())
        return url;
    const QString sizeText = QString::number(size);

    // 2^z in double: exact up to z 1023 and defined for every int z.
    const double n = std::ldexp(1.0, z);
    const double dx = double(x);
    const double dy = double(y);

    const auto replace = [&url](const QString& token, const auto& value) {
        if (url.contains(token))
            url.replace(token, value());
    };
    replace(QStringLiteral("{z}"), [&] { return QString::number(z); });
    replace(QStringLiteral("{x}"), [&] { return QString::number(x); });
    replace(QStringLiteral("{y}"), [&] { return QString::number(y); });
    replace(QStringLiteral("{s}"), [&] { return subdomainForTile(z, x, y); });
    replace(QStringLiteral("{q}"), [&] { return quadKeyForTile(z, x, y); });
    replace(QStringLiteral("{tileSize}"), [&] { return sizeText; });
    replace(QStringLiteral("{width}"), [&] { return sizeText; });
    replace(QStringLiteral("{height}"), [&] { return sizeText; });

    const auto mercator = [&] {
        const double minX = (dx * World) / n - HalfWorld;
        const double maxX = ((dx + 1) * World) / n - HalfWorld;
        const double maxY = HalfWorld - (dy * World) / n;
        const double minY = HalfWorld - ((dy + 1) * World) / n;
        return box(minX, minY, maxX, maxY);
    };
    const double minLon = (dx / n) * 360 - 180;
    const double maxLon = ((dx + 1) / n) * 360 - 180;
    const double maxLat = std::atan(std::sinh(Pi - (dy * TwoPi) / n)) * 180 / Pi;
    const double minLat = std::atan(std::sinh(Pi - ((dy + 1) * TwoPi) / n)) * 180 / Pi;
    const auto lonLat = [&] { return box(minLon, minLat, maxLon, maxLat); };
    const auto latLon = [&] { return box(minLat, minLon, maxLat, maxLon); };
    replace(QStringLiteral("{bbox}"), mercator);
    replace(QStringLiteral("{bbox-epsg-3857}"), mercator);
    replace(QStringLiteral("{bbox-epsg-4326}"), lonLat);
    replace(QStringLiteral("{bbox-epsg-4326-lonlat}"), lonLat);
    replace(QStringLiteral("{bbox-epsg-4326-latlon}"), latLon);
    return url;
}

} // namespace Vantrel::Formats::Raster::Xyz
