#version 450

// Terrain, roads and buildings: the 72-byte vertex record.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 3) in vec3 baseColor;
// 0 ground without imagery, 1 ground with imagery, 2 buildings and vectors.
layout(location = 4) in float material;
layout(location = 5) in vec3 morphHeightUv;
layout(location = 6) in vec3 morphNormal;

layout(push_constant) uniform Camera {
    mat4 mvp;
    vec4 options;
    vec4 style;
    vec4 detailWindow;
    vec4 detailOptions;
};

layout(set = 2, binding = 1) uniform ShadowData {
    mat4 matrix;
    vec4 options;
} shadow;

layout(location = 0) out vec3 color;
layout(location = 1) out vec2 uv;
layout(location = 2) flat out float kind;
layout(location = 3) out float light;
layout(location = 4) out float terrainHeight;
layout(location = 5) out vec3 analysisPosition;
layout(location = 6) out vec4 shadowPosition;

// normalize(-0.5, 1.0, 0.4)
const vec3 lightDirection = vec3(-0.42107597, 0.84215194, 0.336860776);

void main()
{
    float blend = detailOptions.y;
    vec3 p = position;
    vec3 normalNow = normal;
    if (normalNow.y < 0.0 && options.z >= 0.0)
        normalNow = -normalNow;
    uv = texcoord;
    if (blend > 0.0 && material < 1.5) {
        p.y = mix(position.y, morphHeightUv.x, blend);
        uv = mix(texcoord, morphHeightUv.yz, blend);
        vec3 target = morphNormal.y < 0.0 ? -morphNormal : morphNormal;
        normalNow = mix(normalNow, target, blend);
    }
    vec3 n = normalize(vec3(normalNow.x, normalNow.y / options.y, normalNow.z));
    if (n.y < 0.0 && options.z >= 0.0)
        n = -n;
    light = 0.55 + 0.45 * max(dot(n, lightDirection), 0.0);

    color = baseColor;
    kind = material;
    terrainHeight = options.z < 0.0 ? morphHeightUv.x : p.y;
    analysisPosition = p;
    vec4 scaled = vec4(p.x, p.y * options.y, p.z, 1.0);
    shadowPosition = shadow.matrix * scaled;
    gl_Position = mvp * scaled;
}
