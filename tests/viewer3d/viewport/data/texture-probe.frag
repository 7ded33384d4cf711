#version 450
// Samples one level of the texture at the texel centres of a target of that
// level's size, so that filtering returns the stored texels.
layout(set = 0, binding = 0) uniform sampler2D probed;
layout(push_constant) uniform Probe {
    vec2 size;
    float level;
} probe;
layout(location = 0) out vec4 colour;

void main()
{
    colour = textureLod(probed, gl_FragCoord.xy / probe.size, probe.level);
}
