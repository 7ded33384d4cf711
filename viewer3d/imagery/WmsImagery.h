#pragma once

#include "vantrel.viewer3d_export.h"

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <atomic>

namespace Vantrel3D {

class NetworkTiles;

// A WMS 1.3.0 source: every 256-pixel Web Mercator tile z/x/y becomes one
// 256 x 256 PNG GetMap request. The endpoint's own query items stay in every
// request.
struct VANTREL_VIEWER3D_EXPORT WmsImagery {
    QUrl endpoint;
    QString layer;
    QString style;
    QString crs = QStringLiteral("EPSG:3857");
    bool offline = false;
    QString attribution;
    QString usageTerms;

    // Reads, then checks the settings by building the request of tile 0/0/0.
    static WmsImagery fromJson(const QJsonValue& value);
    QJsonObject json() const;
    QUrl request(int z, int x, int y) const;
    // Blocks while the fetcher waits; the tile in Format_RGBA8888.
    QImage load(NetworkTiles& tiles, int z, int x, int y, const std::atomic<bool>& cancel) const;
};

} // namespace Vantrel3D
