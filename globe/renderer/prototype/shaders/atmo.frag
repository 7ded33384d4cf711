#version 450
// The sky, drawn over everything: scattered light, with stars and the sun
// disc where the ray misses the ground.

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

#include "../../shaders/common.glsl"
#include "../../shaders/sky.glsl"

void main()
{
    vec3 d = normalize(pc.camF.xyz + pc.camR.xyz * vRay.x + pc.camU.xyz * vRay.y);
    vec3 o = pc.eye.xyz;
    vec3 sun = normalize(pc.sun.xyz);
    vec2 ground = raySphere(o, d, pc.eye.w);
    bool hitsGround = ground.y > ground.x && ground.x > 0.0;
    vec3 stars = vec3(0.0);
    vec3 disc = vec3(0.0);
    if (!hitsGround) {
        stars = starField(d);
        disc = sunDisc(d, sun);
    }
    vec4 scatter = atmosphereScatter(o, d, sun, pc.eye.w, pc.sun.w, hitsGround ? ground.x : 1e30, pc.tune.x,
                                     pc.tune.y, pc.tune.z);
    float starVisibility = exp(-6.0 * dot(scatter.rgb, vec3(0.33)));
    outColor = vec4(scatter.rgb + (stars * starVisibility + disc) * (1.0 - scatter.a), scatter.a);
}
