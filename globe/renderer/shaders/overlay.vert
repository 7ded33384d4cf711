#version 450
// Overlay vertices: lines, points and screen-offset vertices.

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 eye;
    vec4 origin;
    vec4 style;
    vec4 viewport;
} pc;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;
layout(location = 2) in vec3 direction;
layout(location = 3) in float primitive;

#include "overlay_outputs.glsl"

void main()
{
    emitOverlayVertex(position, color, direction, primitive);
}
