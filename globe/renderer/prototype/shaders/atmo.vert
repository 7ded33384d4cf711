#version 450
// One full-screen triangle.

layout(location = 0) out vec2 vRay;

void main()
{
    int i = gl_VertexIndex;
    vec2 p = vec2(float((i << 1) & 2), float(i & 2));
    vec2 clip = 2.0 * p - 1.0;
    gl_Position = vec4(clip, 0.0, 1.0);
    vRay = vec2(clip.x, -clip.y);
}
