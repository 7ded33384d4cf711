#version 450

// Placed models, point clouds and analysis models: the 72-byte vertex record.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 3) in vec3 color;
// x alpha, y tangent-valid flag.
layout(location = 5) in vec3 alphaUnused;
layout(location = 6) in vec3 emissive;

layout(push_constant) uniform Params {
    mat4 mvp;
    vec4 eyeScale;
    vec4 base;
    vec4 factors;
    vec4 region;
};

layout(location = 0) out vec3 world;
layout(location = 1) out vec3 n;
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 tint;
layout(location = 4) out vec3 glow;
layout(location = 5) flat out float tangentValid;
layout(location = 6) flat out uint pickTriangle;

void main()
{
    pickTriangle = (uint(gl_VertexIndex) + uint(region.z)) / 3u + 1u;
    vec3 scale = vec3(1.0, eyeScale.w, 1.0);
    world = position * scale;
    n = normalize(normal / scale);
    tangentValid = alphaUnused.y;
    uv = texcoord;
    tint = vec4(color, alphaUnused.x);
    glow = emissive;
    gl_Position = mvp * vec4(world, 1.0);
    gl_PointSize = 1.0;
}
