#version 450
// The sky behind the globe: stars, the sun disc and scattered light.

layout(push_constant) uniform PC {
    vec4 camR;
    vec4 camU;
    vec4 camF;
    vec4 eye;
    vec4 sun;
    vec4 tune;
} pc;

layout(location = 0) in vec2 vRay;

layout(location = 0) out vec4 outColor;

#include "common.glsl"

float hash(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

void main()
{
    vec3 d = normalize(pc.camF.xyz + pc.camR.xyz * vRay.x + pc.camU.xyz * vRay.y);
    vec3 o = pc.eye.xyz;
    bool atmosphereOn = pc.camR.w > 0.5;
    bool spaceOn = pc.camU.w > 0.5;
    bool sunlightOn = pc.tune.w > 0.5;
    vec3 sun = sunlightOn ? normalize(pc.sun.xyz) : normalize(o);
    vec2 ground = raySphere(o, d, pc.eye.w);
    bool hitsGround = ground.y > ground.x && ground.x > 0.0;

    vec3 stars = vec3(0.0);
    vec3 sunDisc = vec3(0.0);
    if (spaceOn && !hitsGround) {
        vec2 uv = vec2(atan(d.y, d.x), asin(clamp(d.z, -1.0, 1.0))) * vec2(48.0, 30.5577488);
        vec2 cell = floor(uv);
        float h = hash(cell);
        if (h >= 0.9) {
            vec2 centre = vec2(hash(cell + 1.7), hash(cell + 4.3));
            float star = smoothstep(0.09, 0.0, length(fract(uv) - centre)) * (0.25 + 0.75 * (h - 0.9) / 0.1);
            stars = vec3(0.85, 0.9, 1.0) * star;
        }
        if (sunlightOn) {
            float c = dot(d, sun);
            sunDisc = vec3(1.0, 0.96, 0.88) * (7.0 * smoothstep(0.99955, 0.9999, c) + 0.4 * pow(max(c, 0.0), 700.0));
        }
    }

    float shell = pc.sun.w - pc.eye.w;
    float altitude = max(length(o) - 1.0, 0.0);
    float low = 1.0 - smoothstep(0.02 * shell, 0.6 * shell, altitude);
    float daylight = smoothstep(-0.1, 0.15, dot(normalize(o), sun));
    float daySky = atmosphereOn && !hitsGround ? low * daylight : 0.0;
    float exposureFactor = mix(1.0, 2.8, daySky);

    vec4 scatter = vec4(0.0);
    if (atmosphereOn) {
        scatter = atmosphereScatter(o, d, sun, pc.eye.w, pc.sun.w, hitsGround ? ground.x : 1e30,
                                    pc.tune.x * exposureFactor, pc.tune.y, pc.tune.z);
    }
    float starVisibility = exp(-6.0 * dot(scatter.rgb, vec3(0.33))) * (1.0 - daySky);
    outColor = vec4(scatter.rgb + (stars * starVisibility + sunDisc) * (1.0 - scatter.a), scatter.a);
}
