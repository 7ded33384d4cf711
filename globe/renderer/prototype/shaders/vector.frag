#version 450
// Vector colours lit from either side.

#include "../../shaders/tile_push.glsl"

layout(location = 0) in vec3 vColor;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in float vViewZ;

layout(location = 0) out vec4 outColor;

#include "depth.glsl"

void main()
{
    float lit = 0.5 + 0.5 * abs(dot(normalize(vNormal), normalize(pc.light.xyz)));
    outColor = vec4(vColor * lit, 1.0);
    gl_FragDepth = prototypeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
