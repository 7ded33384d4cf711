#version 450
// Static vector meshes: vertices relative to the mesh origin, raised by the
// exaggeration beyond the height they already stand at.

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

layout(location = 0) out vec3 rgb;
layout(location = 1) out vec3 n;
layout(location = 2) out float viewZ;
layout(location = 3) out vec3 atmosphereWorld;

const float kEarthRadius = 6378137.0;

void main()
{
    vec3 world = position + pc.lonlat.xyz;
    vec3 up = normalize(world);
    vec3 raised = position + up * (pc.elev.x - 1.0) * height / kEarthRadius;
    vec4 clip = pc.mvp * vec4(raised, 1.0);
    gl_Position = clip;
    rgb = color;
    n = normal;
    viewZ = clip.w;
    atmosphereWorld = raised + pc.lonlat.xyz;
}
