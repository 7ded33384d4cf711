#pragma once

#include "viewer3d/scene/Layer.h"

#include <QString>

#include <vector>

namespace Vantrel3D {

// A scene's vector content. Meshes hold it through a pointer to const: an
// edit copies the whole scene and swaps the pointer, never changes it in place.
struct Scene {
    QString sceneId;
    QString name;
    std::vector<Layer> layers;
};

} // namespace Vantrel3D
