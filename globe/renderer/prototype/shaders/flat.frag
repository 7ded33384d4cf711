#version 450
// Tiles without a ready texture: a dark ocean tone with lighter tile edges.

#include "../../shaders/tile_push.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vUV;
layout(location = 2) in float vViewZ;

layout(location = 0) out vec4 outColor;

#include "depth.glsl"

void main()
{
    float day = smoothstep(-0.12, 0.2, dot(normalize(vNormal), normalize(pc.light.xyz)));
    vec3 colour = vec3(0.1, 0.13, 0.2) * mix(0.15, 1.0, day);
    if (min(min(vUV.x, vUV.y), min(1.0 - vUV.x, 1.0 - vUV.y)) < 0.01)
        colour = vec3(0.2, 0.24, 0.34);
    outColor = vec4(colour, 1.0);
    gl_FragDepth = prototypeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
