#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel3D {

class VulkanViewport;

// Attaches a 3D Tiles source (a local tileset file or an HTTP(S) URL) to the
// viewport: a controller owned by the viewport indexes it in the background
// and keeps the placed model matched to the camera within the geometry
// budget (64..128 MiB), publishing its state in `viewport->streams`. Replaces
// a stream already running on the viewport. GUI thread only. Throws
// std::invalid_argument for a bad budget and std::runtime_error for a scene
// without georeference or a refused URL; `tilesActive` is then false.
VANTREL_VIEWER3D_EXPORT void startTileStream(VulkanViewport* viewport, const QString& source, bool offline,
                                             std::uint64_t geometryBudget);
VANTREL_VIEWER3D_EXPORT void startTileStream(VulkanViewport* viewport, const QString& source, bool offline);

} // namespace Vantrel3D
