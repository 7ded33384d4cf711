#version 450
// Overlay coverage: the solid interior in pass 0, the soft rim in pass 1.

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 eye;
    vec4 origin;
    vec4 style;
    vec4 viewport;
} pc;

#include "frame.glsl"

layout(location = 0) in vec3 rgb;
layout(location = 1) in vec3 radial;
layout(location = 2) in vec2 shape;
layout(location = 3) flat in int circle;
layout(location = 4) flat in float radius;
layout(location = 5) in vec3 atmosphereWorld;
layout(location = 6) in float viewZ;
layout(location = 7) flat in float segmentLength;

layout(location = 0) out vec4 outColor;

#include "common.glsl"
#include "surface.glsl"

void main()
{
    if (dot(normalize(radial), pc.eye.xyz) < 1.0)
        discard; // beyond the horizon seen from the eye
    float distance = circle == 4 ? length(vec2(shape.x, max(max(-shape.y, shape.y - segmentLength), 0.0)))
        : circle == 1 ? length(shape) : abs(shape.x);
    float coverage = (circle == 2 || circle == 3) ? 1.0 : clamp(radius + 0.5 - distance, 0.0, 1.0);
    if (coverage <= 0.0 || pc.style.x <= 0.0)
        discard;
    if (pc.style.y < 0.5 ? coverage < 1.0 : coverage >= 1.0)
        discard;
    vec3 colour = circle == 3 ? rgb : surfaceAtmosphere(rgb, atmosphereWorld);
    outColor = vec4(colour, coverage * pc.style.x);
    gl_FragDepth = globeDepth(viewZ, pc.eye.w, pc.style.w, gl_FragCoord.z);
}
