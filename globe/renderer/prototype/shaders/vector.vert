#version 450
// Static vector meshes: vertices relative to the mesh origin, raised by the
// exaggeration beyond the height they already stand at.

#include "../../shaders/tile_push.glsl"
#include "mesh_push.glsl"

layout(location = 0) out vec3 vColor;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out float vViewZ;

void main()
{
    vec3 up = normalize(pc.lonlat.xyz + position);
    vec3 p = position + up * (pc.elev.x - 1.0) * height / 6378137.0;
    vec4 clip = pc.mvp * vec4(p, 1.0);
    gl_Position = clip;
    vColor = color;
    vNormal = normal;
    vViewZ = clip.w;
}
