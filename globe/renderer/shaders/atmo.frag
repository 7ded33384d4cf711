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
#include "sky.glsl"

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
    vec3 disc = vec3(0.0);
    if (spaceOn && !hitsGround) {
        stars = starField(d);
        if (sunlightOn)
            disc = sunDisc(d, sun);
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
    outColor = vec4(scatter.rgb + (stars * starVisibility + disc) * (1.0 - scatter.a), scatter.a);
}
