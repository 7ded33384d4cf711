#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/imagery/WmsImagery.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace Vantrel3D {

// Fetches the service's capabilities (a fetcher of its own: 15 s, the source's
// offline flag, the given cache root) and throws unless they support the source.
VANTREL_VIEWER3D_EXPORT void validateWmsImagerySource(const WmsImagery& source, const std::atomic<bool>& cancel,
                                                      const QString& cacheRoot);

// The check of a capabilities body already in memory: WMS 1.3.0, GetMap with
// image/png, and exactly one layer of the source's name whose own or inherited
// CRS, styles, noSubsets and fixed size allow 256-pixel tiles. Internal; used
// by validateWmsImagerySource and the fuzz target.
VANTREL_VIEWER3D_EXPORT void checkWmsCapabilities(const QByteArray& body, const WmsImagery& source);

} // namespace Vantrel3D
