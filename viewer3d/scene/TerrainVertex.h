#pragma once

namespace Vantrel3D {

// The GPU vertex of every mesh and point model: 18 packed floats, stride 72.
// Without a morph target the morph normal points up (0, 1, 0).
struct TerrainVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float texcoord[2] = {0.0f, 0.0f};
    float baseColor[3] = {0.7f, 0.7f, 0.7f};
    float material = 0.0f;
    float morphHeightUv[3] = {0.0f, 0.0f, 0.0f};
    float morphNormal[3] = {0.0f, 1.0f, 0.0f};
};

static_assert(sizeof(TerrainVertex) == 72, "the viewport's pipelines read a 72-byte stride");

} // namespace Vantrel3D
