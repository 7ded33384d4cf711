#pragma once

#include "vantrel.viewer3d_export.h"

#include <Qt>

#include <cstdint>

namespace Vantrel3D {

// The camera motion of a mouse drag in the 3D viewport.
enum class CameraDrag : std::int32_t {
    None = 0,
    Pan = 1,   // moves the target on the pan plane
    Zoom = 2,  // changes the distance
    Orbit = 3, // turns yaw and pitch about the target
    Look = 4,  // turns the camera about the eye, moving the target
};

// Buttons and modifiers are compared as whole sets: any extra button or
// modifier gives None.
VANTREL_VIEWER3D_EXPORT CameraDrag cameraDrag(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

} // namespace Vantrel3D
