#version 450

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

void main()
{
    vec3 d = normalize(pc.camF.xyz + pc.camR.xyz * vRay.x + pc.camU.xyz * vRay.y);
    vec3 o = pc.eye.xyz;
    float b = dot(o, d);
    float c = dot(o, o) - pc.sun.w * pc.sun.w;
    float glow = (b * b - c) > 0.0 && pc.camR.w > 0.5 ? 0.25 * pc.tune.x / 8.0 : 0.0;
    float sunDisc = pc.camU.w > 0.5 && pc.tune.w > 0.5 ? smoothstep(0.99955, 0.9999, dot(d, normalize(pc.sun.xyz))) : 0.0;
    float alpha = clamp(glow, 0.0, 1.0);
    outColor = vec4(vec3(0.35, 0.55, 1.0) * glow + vec3(1.0, 0.96, 0.88) * sunDisc * (1.0 - alpha), alpha);
}
