#pragma once

#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/ModelMaterialRange.h"

#include <QImage>

#include <vector>

namespace Vantrel3D {

// The material set of one read model: one RGBA8888 atlas (textures, then the
// metadata rows), at most 256 instances and the draw ranges in vertex order.
// Read-only once the read has finished.
struct ModelMaterials {
    QImage atlas;
    std::vector<ModelMaterialInstance> instances;
    std::vector<ModelMaterialRange> ranges;
};

} // namespace Vantrel3D
