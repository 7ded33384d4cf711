#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelTextureAtlasContext.h"
#include "viewer3d/models/ModelTextureReference.h"

#include <QRect>

namespace Vantrel3D {

// Loads one PNG or JPEG texture (buffer view, base64 data URI or relative
// file), packs it once per model into the atlas with a one-pixel replicated
// border, and returns its rectangle.
VANTREL_VIEWER3D_EXPORT QRect packModelTexture(ModelTextureAtlasContext& context,
                                               const ModelTextureReference& texture);

} // namespace Vantrel3D
