#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/WmtsImagery.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace Vantrel3D {

class NetworkTiles;

// Fetches the capabilities with a fetcher of its own (15 s, the source's offline
// flag, the given cache root) and returns the source with its CRS and matrices.
VANTREL_VIEWER3D_EXPORT WmtsImagery resolveWmtsImagerySource(WmtsImagery source, const std::atomic<bool>& cancel,
                                                             const QString& cacheRoot);

VANTREL_VIEWER3D_EXPORT WmtsImagery loadWmtsCapabilities(NetworkTiles& tiles, WmtsImagery source,
                                                         const std::atomic<bool>& cancel);

// Resolves from a document already in memory; the source must be offered as an
// explicitly advertised KVP GetTile endpoint, a PNG layer with its style and a
// 256-pixel global Web Mercator matrix set without dimensions.
VANTREL_VIEWER3D_EXPORT WmtsImagery resolveWmtsCapabilities(const QByteArray& document, WmtsImagery source);

} // namespace Vantrel3D
