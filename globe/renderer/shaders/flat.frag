#version 450

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 lonlat;
    vec4 ctr;
    vec4 elev;
} pc;

layout(set = 1, binding = 0) uniform sampler2D uDemColor;
layout(set = 2, binding = 0) uniform AtmosphereFrame {
    vec4 eye;
    vec4 sun;
    vec4 tune;
    vec4 dem;
} atmosphere;

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vUV;
layout(location = 2) in float vViewZ;
layout(location = 3) in float vSkirt;
layout(location = 4) in vec3 atmosphereWorld;

layout(location = 0) out vec4 outColor;

#include "common.glsl"

void main()
{
    float day = 1.0;
    if (atmosphere.tune.w > 1.5)
        day = smoothstep(-0.12, 0.2, dot(normalize(vNormal), normalize(pc.light.xyz)));
    vec3 base = vec3(0.1, 0.13, 0.2) * mix(0.15, 1.0, day);
    outColor = vec4(base, 1.0);
    gl_FragDepth = globeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
