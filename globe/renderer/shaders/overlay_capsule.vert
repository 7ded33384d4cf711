#version 450
// Segment capsules: one instance per segment, six corners from the vertex
// index; corners at kind +-6 take the B endpoint.

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 eye;
    vec4 origin;
    vec4 style;
    vec4 viewport;
} pc;

layout(location = 0) in vec3 positionA;
layout(location = 1) in vec3 colorA;
layout(location = 2) in vec3 directionA;
layout(location = 3) in vec3 positionB;
layout(location = 4) in vec3 colorB;
layout(location = 5) in vec3 directionB;

#include "overlay_outputs.glsl"

const float kCornerKinds[6] = float[6](5.0, -5.0, 6.0, 6.0, -5.0, -6.0);

void main()
{
    float kind = kCornerKinds[gl_VertexIndex % 6];
    if (abs(kind) == 6.0)
        emitOverlayVertex(positionB, colorB, directionB, kind);
    else
        emitOverlayVertex(positionA, colorA, directionA, kind);
}
