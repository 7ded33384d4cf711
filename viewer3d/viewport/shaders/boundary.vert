#version 450

// Topology boundary lines: one screen-space quad per instance, drawn with
// measurement.frag as a measurement line.
layout(location = 0) in vec4 endpoints;

layout(push_constant) uniform Overlay {
    vec4 unused;
    vec4 screen;
};

layout(location = 0) out vec2 uv;

const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(-1.0, 1.0),
                                vec2(1.0, -1.0), vec2(1.0, 1.0));

void main()
{
    vec2 c = corners[gl_VertexIndex % 6];
    uv = c;
    vec2 viewportSize = screen.xy;
    vec2 p0 = endpoints.xy;
    vec2 p1 = endpoints.zw;
    vec2 d = (p1 - p0) * viewportSize;
    vec2 across = length(d) <= 0.0001 ? vec2(0.0, 1.0) : normalize(vec2(-d.y, d.x));
    vec2 position = mix(p0, p1, (c.x + 1.0) * 0.5) + across * c.y * 6.0 * screen.w / viewportSize;
    gl_Position = vec4(position, 0.0, 1.0);
}
