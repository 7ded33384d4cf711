#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelReadState.h"

namespace Vantrel3D {

// After the walk: mip copies (detailed mode), the final atlas with its
// metadata rows, and each instance's atlas-relative fields.
VANTREL_VIEWER3D_EXPORT void finishModelAtlas(ModelReadState& state);

} // namespace Vantrel3D
