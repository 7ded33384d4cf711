#version 450

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 lonlat;
    vec4 ctr;
    vec4 elev;
} pc;

layout(set = 0, binding = 0) uniform sampler2D imagery;
layout(set = 2, binding = 0) uniform AtmosphereFrame {
    vec4 eye;
    vec4 sun;
    vec4 tune;
    vec4 dem;
} atmosphere;

layout(location = 0) in vec2 textureUV;
layout(location = 1) in vec3 n;
layout(location = 2) in float viewZ;
layout(location = 3) in vec3 atmosphereWorld;

layout(location = 0) out vec4 outColor;

#include "common.glsl"

void main()
{
    vec4 texel = texture(imagery, textureUV);
    float diffuse = atmosphere.tune.w > 1.5 ? abs(dot(normalize(n), normalize(pc.light.xyz))) : 1.0;
    outColor = vec4(mix(vec3(0.72, 0.58, 0.32), texel.rgb, texel.a) * (0.5 + 0.5 * diffuse), 1.0);
    gl_FragDepth = globeDepth(viewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
