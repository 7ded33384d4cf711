#version 450

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 lonlat;
    vec4 ctr;
    vec4 elev;
} pc;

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

layout(location = 0) out vec4 outColor;

#include "common.glsl"

void main()
{
    float diffuse = atmosphere.tune.w > 1.5 ? abs(dot(normalize(n), normalize(pc.light.xyz))) : 1.0;
    outColor = vec4(rgb * (0.5 + 0.5 * diffuse), 1.0);
    gl_FragDepth = globeDepth(viewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
