#version 450
// The terrain mesh: positions are already raised; texture coordinates and
// normals pass on.

#include "../../shaders/tile_push.glsl"
#include "mesh_push.glsl"
layout(location = 4) in vec2 uv;

layout(location = 0) out vec2 vUV;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out float vViewZ;

void main()
{
    vec4 clip = pc.mvp * vec4(position, 1.0);
    gl_Position = clip;
    vUV = uv;
    vNormal = normal;
    vViewZ = clip.w;
}
