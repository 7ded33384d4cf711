#version 450
// The camera-driven terrain mesh: imagery over a ground tone.

#include "tile_push.glsl"

layout(set = 0, binding = 0) uniform sampler2D imagery;
#include "frame.glsl"

layout(location = 0) in vec2 textureUV;
layout(location = 1) in vec3 n;
layout(location = 2) in float viewZ;
layout(location = 3) in vec3 atmosphereWorld;

layout(location = 0) out vec4 outColor;

#include "common.glsl"
#include "surface.glsl"

void main()
{
    vec4 texel = texture(imagery, textureUV);
    float diffuse = sunlightEnabled() ? abs(dot(normalize(n), normalize(pc.light.xyz))) : 1.0;
    vec3 colour = mix(vec3(0.72, 0.58, 0.32), texel.rgb, texel.a) * (0.5 + 0.5 * diffuse);
    outColor = vec4(surfaceAtmosphere(colour, atmosphereWorld), 1.0);
    gl_FragDepth = globeDepth(viewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
