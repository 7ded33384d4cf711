layout(location = 0) out vec3 rgb;
layout(location = 1) out vec3 radial;
layout(location = 2) out vec2 shape;
layout(location = 3) flat out int circle;
layout(location = 4) flat out float radius;
layout(location = 5) out vec3 atmosphereWorld;
layout(location = 6) out float viewZ;
layout(location = 7) flat out float segmentLength;

// Places one overlay vertex: relative position, colour, direction (the
// other segment end or a screen offset) and primitive kind.
void emitOverlayVertex(vec3 position, vec3 color, vec3 direction, float primitive)
{
    vec4 clip = pc.mvp * vec4(position, 1.0);
    int kind = int(primitive);
    int cls = (abs(kind) == 5 || abs(kind) == 6) ? 4 : kind == 4 ? 3 : kind == 3 ? 2 : abs(kind) == 1 ? 0 : 1;
    float size = kind == 2 ? pc.viewport.w : pc.viewport.z;
    float halfWidth = size / 2.0 + 1.0;
    vec2 offset = vec2(0.0);
    shape = vec2(0.0);
    segmentLength = 0.0;
    if (cls == 0 || cls == 4) {
        vec4 delta = pc.mvp * vec4(direction, 0.0);
        vec2 tangent = (delta.xy * clip.w - clip.xy * delta.w) * pc.viewport.xy;
        if (abs(kind) == 6)
            tangent = -tangent;
        float len = length(tangent);
        vec2 normal = len > 0.0 ? vec2(-tangent.y, tangent.x) / len : vec2(0.0, 1.0);
        shape = vec2(sign(float(kind)) * halfWidth, 0.0);
        offset = normal * shape.x;
        cls = 0;
    } else if (cls == 3) {
        offset = direction.xy * pc.style.z;
    } else if (cls == 1) {
        shape = direction.xy * halfWidth;
        offset = shape;
    }
    clip.xy += offset * 2.0 / pc.viewport.xy * clip.w;
    gl_Position = clip;
    rgb = color;
    radial = normalize(position + pc.origin.xyz);
    circle = cls;
    radius = size / 2.0;
    atmosphereWorld = position + pc.origin.xyz;
    viewZ = clip.w;
}
