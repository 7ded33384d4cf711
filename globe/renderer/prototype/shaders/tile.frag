#version 450
// Textured tiles, always sunlit, with logarithmic depth.

#include "../../shaders/tile_push.glsl"

layout(set = 0, binding = 0) uniform sampler2D uTile;

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec2 vUV;
layout(location = 2) in float vViewZ;

layout(location = 0) out vec4 outColor;

#include "depth.glsl"

void main()
{
    vec2 uv = vUV;
    if (pc.ctr.w > 0.5) { // a quarter of the parent's texture stands in
        int q = int(pc.ctr.w) - 1;
        uv = (uv + vec2(float(q & 1), float(q >> 1))) * 0.5;
    }
    vec3 albedo = texture(uTile, uv).rgb;
    float n = dot(normalize(vNormal), normalize(pc.light.xyz));
    float day = smoothstep(-0.12, 0.2, n);
    vec3 colour = albedo * mix(0.1, 1.0, day) * (0.6 + 0.4 * clamp(n, 0.0, 1.0))
        * mix(vec3(0.42, 0.52, 0.8), vec3(1.0), day);
    colour += albedo * exp(-n * n / 0.0242) * vec3(0.42, 0.2, 0.07);
    float luminance = dot(albedo, vec3(0.299, 0.587, 0.114));
    colour += vec3(1.0, 0.78, 0.45) * smoothstep(0.66, 0.92, luminance) * (1.0 - day) * 0.28;
    colour = max(colour, 0.1 * albedo);
    outColor = vec4(colour, 1.0);
    gl_FragDepth = prototypeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
