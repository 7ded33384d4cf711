#version 450

// Measurement lines (mode < 0.5) and markers (mode >= 0.5), six vertices
// per quad, no vertex input.
layout(push_constant) uniform Overlay {
    vec4 endpoints;
    vec4 screen;
    vec4 extraEndpoints[6];
};

layout(location = 0) out vec2 uv;

const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(-1.0, 1.0),
                                vec2(1.0, -1.0), vec2(1.0, 1.0));

void main()
{
    vec2 c = corners[gl_VertexIndex % 6];
    uv = c;
    vec2 viewportSize = screen.xy;
    if (screen.z < 0.5) {
        vec4 segment = endpoints;
        if (screen.z < 0.0 && gl_InstanceIndex > 0)
            segment = extraEndpoints[min(gl_InstanceIndex - 1, 5)];
        vec2 p0 = segment.xy;
        vec2 p1 = segment.zw;
        vec2 d = (p1 - p0) * viewportSize;
        vec2 across = length(d) <= 0.0001 ? vec2(0.0, 1.0) : normalize(vec2(-d.y, d.x));
        vec2 position = mix(p0, p1, (c.x + 1.0) * 0.5) + across * c.y * 6.0 * screen.w / viewportSize;
        gl_Position = vec4(position, 0.0, 1.0);
    } else {
        // 22 pixels each way from the marker's point.
        vec2 position = endpoints.xy + c * 22.0 * screen.w * 2.0 / viewportSize;
        gl_Position = vec4(position, 0.0, 1.0);
    }
}
