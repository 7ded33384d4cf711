#pragma once

// The one budget all scene layers of a globe share: layers, vertices,
// distinct texture bytes and metadata bytes.

#include "globe/scene/GlobeSceneLayer.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <vector>

namespace Vantrel3D::GlobeRuntime {

// True with `error` cleared when every total is within its limit; otherwise
// false with all four totals in `error`. Never throws.
VANTREL_GLOBE_EXPORT bool sceneLayerBudget(const std::vector<GlobeSceneLayer>& layers, QString& error);

} // namespace Vantrel3D::GlobeRuntime
