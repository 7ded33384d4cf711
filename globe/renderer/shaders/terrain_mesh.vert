#version 450

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 lonlat;
    vec4 ctr;
    vec4 elev;
} pc;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in float height;
layout(location = 4) in vec2 uv;

layout(location = 0) out vec2 textureUV;
layout(location = 1) out vec3 n;
layout(location = 2) out float viewZ;
layout(location = 3) out vec3 atmosphereWorld;

void main()
{
    vec4 clip = pc.mvp * vec4(position, 1.0);
    gl_Position = clip;
    textureUV = uv;
    n = normal;
    viewZ = clip.w;
    atmosphereWorld = position + pc.lonlat.xyz;
}
