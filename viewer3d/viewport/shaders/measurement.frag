#version 450

layout(push_constant) uniform Overlay {
    vec4 endpoints;
    vec4 screen;
    vec4 extraEndpoints[6];
};

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragColor;

const vec3 dark = vec3(0.02, 0.02, 0.02);
const vec3 cyan = vec3(0.0, 0.9, 1.0);
const vec3 orange = vec3(1.0, 0.55, 0.05);
// 3 x 5 letters, one row mask each, bit 2 the left column.
const int letterA[5] = int[5](2, 5, 7, 5, 5);
const int letterB[5] = int[5](6, 5, 6, 5, 6);

void main()
{
    float mode = screen.z;
    if (mode < 0.5) {
        fragColor = vec4(abs(uv.y) > 0.55 ? dark : cyan, 1.0);
        return;
    }
    float radius = length(uv);
    if (radius > 1.0)
        discard;
    vec3 markerColor = mode < 1.5 ? cyan : orange;
    if (radius > 0.83)
        markerColor = dark;
    if (mode < 2.5) {
        ivec2 cell = ivec2(floor((uv + vec2(0.41, 0.68)) / 0.27));
        if (cell.x >= 0 && cell.x <= 2 && cell.y >= 0 && cell.y <= 4) {
            int rowMask = mode < 1.5 ? letterA[cell.y] : letterB[cell.y];
            if (((rowMask >> (2 - cell.x)) & 1) != 0)
                markerColor = dark;
        }
    }
    fragColor = vec4(markerColor, 1.0);
}
