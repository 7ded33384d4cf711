#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/WmtsTileMatrix.h"

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

#include <atomic>

namespace Vantrel3D {

class NetworkTiles;

// A WMTS 1.0.0 source served by KVP GetTile requests over the global 256-pixel
// Web Mercator pyramid, so that viewer tile z/x/y is TILEMATRIX z, TILECOL x,
// TILEROW y. The matrices are not stored: they come from the capabilities.
struct VANTREL_VIEWER3D_EXPORT WmtsImagery {
    QUrl endpoint;
    QString layer;
    QString style;
    QString matrixSet;
    QString crs = QStringLiteral("EPSG:3857");
    QString attribution;
    QString usageTerms;
    bool offline = false;
    QMap<int, WmtsTileMatrix> matrices;

    static WmtsImagery fromJson(const QJsonValue& value);
    QJsonObject json() const;
    // Settings that need no capabilities.
    void validateConfig() const;
    // validateConfig plus the resolved matrices; required before any request.
    void validate() const;
    QUrl request(int z, int x, int y) const;
    // Blocks while the fetcher waits; the tile in Format_RGBA8888.
    QImage load(NetworkTiles& tiles, int z, int x, int y, const std::atomic<bool>& cancel) const;
};

VANTREL_VIEWER3D_EXPORT QUrl wmtsCapabilitiesUrl(const WmtsImagery& source);

} // namespace Vantrel3D
