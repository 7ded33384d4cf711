#version 450

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 lonlat;
    vec4 ctr;
    vec4 elev;
} pc;

layout(set = 0, binding = 0) uniform sampler2D uTile;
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
    vec2 uv = vUV;
    if (pc.ctr.w > 0.5) {
        int q = int(pc.ctr.w) - 1;
        uv = (uv + vec2(float(q & 1), float(q >> 1))) * 0.5;
    }
    vec3 albedo = texture(uTile, uv).rgb;
    vec3 colour = albedo;
    if (atmosphere.tune.w > 1.5) {
        float n = dot(normalize(vNormal), normalize(pc.light.xyz));
        float day = smoothstep(-0.12, 0.2, n);
        colour = max(albedo * mix(0.1, 1.0, day) * (0.6 + 0.4 * clamp(n, 0.0, 1.0)), 0.1 * albedo);
    }
    outColor = vec4(colour, 1.0);
    gl_FragDepth = globeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
