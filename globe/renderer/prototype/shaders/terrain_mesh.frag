#version 450
// Terrain mesh over its imagery page; bare ground where the page is empty.

#include "../../shaders/tile_push.glsl"

layout(set = 0, binding = 0) uniform sampler2D imagery;

layout(location = 0) in vec2 vUV;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in float vViewZ;

layout(location = 0) out vec4 outColor;

#include "depth.glsl"

void main()
{
    vec4 texel = texture(imagery, vUV);
    float lit = 0.5 + 0.5 * abs(dot(normalize(vNormal), normalize(pc.light.xyz)));
    outColor = vec4(mix(vec3(0.72, 0.58, 0.32), texel.rgb, texel.a) * lit, 1.0);
    gl_FragDepth = prototypeDepth(vViewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
