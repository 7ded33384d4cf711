#version 450
// Static globe vectors: half ambient, half sun-facing.

#include "tile_push.glsl"
#include "frame.glsl"

layout(location = 0) in vec3 rgb;
layout(location = 1) in vec3 n;
layout(location = 2) in float viewZ;
layout(location = 3) in vec3 atmosphereWorld;

layout(location = 0) out vec4 outColor;

#include "common.glsl"
#include "surface.glsl"

void main()
{
    if (pc.ctr.w > 1.5) {
        // Unshaded colours, hidden beyond the horizon.
        if (dot(normalize(atmosphereWorld), atmosphere.eye.xyz) < 1.0)
            discard;
        outColor = vec4(rgb, 1.0);
    } else {
        float diffuse = sunlightEnabled() ? abs(dot(normalize(n), normalize(pc.light.xyz))) : 1.0;
        outColor = vec4(surfaceAtmosphere(rgb * (0.5 + 0.5 * diffuse), atmosphereWorld), 1.0);
    }
    gl_FragDepth = globeDepth(viewZ, pc.light.w, pc.ctr.z, gl_FragCoord.z);
}
