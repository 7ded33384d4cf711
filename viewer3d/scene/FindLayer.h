#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

namespace Vantrel3D {

struct Layer;
struct Scene;

// The first layer of the scene whose id equals layerId exactly
// (case-sensitive), or null. A linear search; never fails.
VANTREL_VIEWER3D_EXPORT const Layer* findLayer(const Scene& scene, const QString& layerId);

} // namespace Vantrel3D
