#version 450
// Scene models and buildings: atlas texture with wrap modes, alpha cutoff,
// model diffuse light or building irradiance, haze, log depth.

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 origin;
    vec4 region;
    vec4 material;
} pc;

layout(set = 0, binding = 0) uniform sampler2D atlas;
#include "frame.glsl"

layout(location = 0) in vec3 rgb;
layout(location = 1) in vec3 n;
layout(location = 2) in float viewZ;
layout(location = 3) in vec3 atmosphereWorld;
layout(location = 4) in vec2 uv;
layout(location = 5) in float vertexAlpha;

layout(location = 0) out vec4 outColor;

#include "common.glsl"
#include "surface.glsl"

// 1 clamp, 2 mirrored repeat, anything else repeat.
float wrapCoordinate(float u, int mode)
{
    if (mode == 1)
        return clamp(u, 0.0, 1.0);
    if (mode == 2)
        return 1.0 - abs(mod(u, 2.0) - 1.0);
    return fract(u);
}

void main()
{
    vec4 colour = vec4(rgb, vertexAlpha * pc.origin.w);
    if (pc.region.z > 0.0) {
        int flags = int(pc.material.y);
        vec2 wrapped = vec2(wrapCoordinate(uv.x, flags & 3), wrapCoordinate(uv.y, (flags >> 2) & 3));
        vec2 pixel = clamp(pc.region.xy + wrapped * pc.region.zw, pc.region.xy + 0.5,
                           pc.region.xy + pc.region.zw - 0.5);
        if ((flags & 48) != 0)
            pixel = floor(pixel) + 0.5;
        colour *= texture(atlas, pixel / vec2(textureSize(atlas, 0)));
    }
    if (pc.material.x >= 0.0 && colour.a < pc.material.x)
        discard;
    float kind = pc.material.w;
    float diffuse = (kind > 0.0 || !sunlightEnabled()) ? 1.0 : abs(dot(normalize(n), normalize(pc.light.xyz)));
    vec3 shaded = colour.rgb * (0.5 + 0.5 * diffuse);
    if (kind > 1.5) {
        vec3 up = normalize(atmosphereWorld);
        vec3 a = abs(up.z) < 0.99 ? vec3(0.0, 0.0, 1.0) : vec3(0.0, 1.0, 0.0);
        vec3 east = normalize(cross(a, up));
        vec3 north = cross(up, east);
        vec3 keyLight = sunlightEnabled() ? normalize(pc.light.xyz) : normalize(0.8 * up - 0.5 * east + 0.35 * north);
        vec3 normal = normalize(n);
        float irradiance = 0.45 + 0.12 * abs(dot(normal, up)) + 0.38 * abs(dot(normal, keyLight));
        shaded = (kind > 2.5 ? rgb : vec3(0.94, 0.935, 0.92)) * irradiance;
    }
    outColor = vec4(surfaceAtmosphere(shaded, atmosphereWorld), 1.0);
    gl_FragDepth = globeDepth(viewZ, pc.light.w, pc.material.z, gl_FragCoord.z);
}
