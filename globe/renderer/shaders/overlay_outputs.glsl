layout(location = 0) out vec3 rgb;
layout(location = 1) out vec3 radial;
layout(location = 2) out vec2 shape;
layout(location = 3) flat out int circle;
layout(location = 4) flat out float radius;
layout(location = 5) out vec3 atmosphereWorld;
layout(location = 6) out float viewZ;
layout(location = 7) flat out float segmentLength;

// Drawing class of a primitive kind: 4 capsule, 3 screen-offset vertex,
// 2 plain vertex, 1 point marker, 0 line-segment triangle.
int overlayClass(int kind)
{
    if (abs(kind) == 5 || abs(kind) == 6)
        return 4;
    if (kind == 4)
        return 3;
    if (kind == 3)
        return 2;
    if (abs(kind) == 1)
        return 0;
    return 1;
}

vec2 unitPerpendicular(vec2 t)
{
    float len = length(t);
    return len > 0.0 ? vec2(-t.y, t.x) / len : vec2(0.0, 1.0);
}

// Places one overlay vertex: position relative to the mesh origin, colour,
// direction (toward the other segment end, or a pixel offset) and kind.
void emitOverlayVertex(vec3 position, vec3 color, vec3 direction, float primitive)
{
    vec4 clip = pc.mvp * vec4(position, 1.0);
    int kind = int(primitive);
    int cls = overlayClass(kind);
    uint packed = floatBitsToUint(pc.origin.w);
    rgb = (packed >> 24) > 127u && kind != 4 ? vec3(float(packed & 255u), float((packed >> 8) & 255u),
                                                    float((packed >> 16) & 255u)) / 255.0
                                              : color;
    float size = kind == 2 ? pc.viewport.w : pc.viewport.z;
    float halfWidth = size / 2.0 + 1.0;
    vec2 offset = vec2(0.0);
    shape = vec2(0.0);
    segmentLength = 0.0;
    bool end = abs(kind) == 6;
    if (cls == 4) {
        vec4 delta = pc.mvp * vec4(direction, 0.0);
        vec4 other = clip + delta;
        if (clip.w > 0.0 && other.w > 0.0) {
            vec2 tangent = (other.xy / other.w - clip.xy / clip.w) * pc.viewport.xy * 0.5;
            if (end)
                tangent = -tangent;
            float len = length(tangent);
            vec2 along = len > 0.0 ? tangent / len : vec2(1.0, 0.0);
            vec2 normal = vec2(-along.y, along.x);
            float extension = end ? halfWidth : -halfWidth;
            shape = vec2(sign(float(kind)) * halfWidth, (end ? len : 0.0) + extension);
            offset = normal * shape.x + along * extension;
            segmentLength = len;
        } else {
            // One end behind the camera: a plain band without round caps.
            vec2 tangent = (delta.xy * clip.w - clip.xy * delta.w) * pc.viewport.xy;
            if (end)
                tangent = -tangent;
            shape = vec2(sign(float(kind)) * halfWidth, 0.0);
            offset = unitPerpendicular(tangent) * shape.x;
            cls = 0;
        }
    } else if (cls == 3) {
        offset = direction.xy * pc.style.z;
    } else if (cls == 1) {
        shape = direction.xy * halfWidth;
        offset = shape;
    } else if (cls == 0) {
        vec4 delta = pc.mvp * vec4(direction, 0.0);
        vec2 tangent = (delta.xy * clip.w - clip.xy * delta.w) * pc.viewport.xy;
        shape = vec2(float(kind) * halfWidth, 0.0);
        offset = unitPerpendicular(tangent) * shape.x;
    }
    clip.xy += offset * 2.0 / pc.viewport.xy * clip.w;
    gl_Position = clip;
    radial = normalize(position + pc.origin.xyz);
    circle = cls;
    radius = size / 2.0;
    atmosphereWorld = position + pc.origin.xyz;
    viewZ = clip.w;
}
