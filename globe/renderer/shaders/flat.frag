#version 450
// Tiles without a ready texture: a dark ocean tone, shaded by the sun.

#include "tile_push.glsl"

layout(set = 1, binding = 0) uniform sampler2D uDemColor;
#include "frame.glsl"

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vUV;
layout(location = 2) in float vViewZ;
layout(location = 3) in float vSkirt;
layout(location = 4) in vec3 atmosphereWorld;

layout(location = 0) out vec4 outColor;

#include "common.glsl"
#include "surface.glsl"
#include "terrarium.glsl"
#include "dem.glsl"

void main()
{
    float day = 1.0;
    if (sunlightEnabled())
        day = smoothstep(-0.12, 0.2, dot(normalize(vNormal), normalize(pc.light.xyz)));
    vec3 base = demColouring(vec3(0.1, 0.13, 0.2) * mix(0.15, 1.0, day), vUV, vNormal);
    outColor = vec4(surfaceAtmosphere(base, atmosphereWorld), 1.0);
    gl_FragDepth = globeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
