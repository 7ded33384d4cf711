#version 450

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 origin;
    vec4 region;
    vec4 material;
} pc;

layout(set = 0, binding = 0) uniform sampler2D atlas;
layout(set = 2, binding = 0) uniform AtmosphereFrame {
    vec4 eye;
    vec4 sun;
    vec4 tune;
    vec4 dem;
} atmosphere;

layout(location = 0) in vec3 rgb;
layout(location = 1) in vec3 n;
layout(location = 2) in float viewZ;
layout(location = 3) in vec3 atmosphereWorld;
layout(location = 4) in vec2 uv;
layout(location = 5) in float vertexAlpha;

layout(location = 0) out vec4 outColor;

#include "common.glsl"

void main()
{
    vec4 colour = vec4(rgb, vertexAlpha * pc.origin.w);
    if (pc.region.z > 0.0) {
        vec2 size = vec2(textureSize(atlas, 0));
        vec2 pixel = clamp(pc.region.xy + fract(uv) * pc.region.zw, pc.region.xy + 0.5,
                           pc.region.xy + pc.region.zw - 0.5);
        colour *= texture(atlas, pixel / size);
    }
    if (pc.material.x >= 0.0 && colour.a < pc.material.x)
        discard;
    float diffuse = (pc.material.w > 0.0 || atmosphere.tune.w <= 1.5) ? 1.0 : abs(dot(normalize(n), normalize(pc.light.xyz)));
    outColor = vec4(colour.rgb * (0.5 + 0.5 * diffuse), 1.0);
    gl_FragDepth = globeDepth(viewZ, pc.light.w, pc.material.z, gl_FragCoord.z);
}
