#pragma once

namespace Vantrel3D {

// Three floats, render coordinates.
struct Vec3f {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

} // namespace Vantrel3D
