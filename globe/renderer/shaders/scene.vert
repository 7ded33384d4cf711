#version 450
// Scene model and building triangles, relative to the payload origin.

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 origin;
    vec4 region;
    vec4 material;
} pc;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in float alpha;
layout(location = 4) in vec2 texcoord;

layout(location = 0) out vec3 rgb;
layout(location = 1) out vec3 n;
layout(location = 2) out float viewZ;
layout(location = 3) out vec3 atmosphereWorld;
layout(location = 4) out vec2 uv;
layout(location = 5) out float vertexAlpha;

void main()
{
    vec4 clip = pc.mvp * vec4(position, 1.0);
    gl_Position = clip;
    rgb = color;
    n = normal;
    viewZ = clip.w;
    atmosphereWorld = position + pc.origin.xyz;
    uv = texcoord;
    vertexAlpha = alpha;
}
