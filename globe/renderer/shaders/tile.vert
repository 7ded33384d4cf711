#version 450
// Tile geometry from the vertex index: a 32 x 32 grid of two triangles per
// cell, then four skirts of 32 segments.

layout(push_constant) uniform PushConstants {
    mat4 mvp;
    vec4 light;
    vec4 lonlat;
    vec4 ctr;
    vec4 elev;
} pc;

layout(set = 1, binding = 0) uniform sampler2D uElev;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vUV;
layout(location = 2) out float vViewZ;
layout(location = 3) out float vSkirt;
layout(location = 4) out vec3 atmosphereWorld;

const float kEarthRadius = 6378137.0;

float terrarium(vec4 texel)
{
    vec3 bytes = texel.rgb * 255.0;
    return bytes.r * 256.0 + bytes.g + bytes.b / 256.0 - 32768.0;
}

void main()
{
    int i = gl_VertexIndex;
    int corner = i % 6;
    float ox = (corner == 1 || corner == 4 || corner == 5) ? 1.0 : 0.0;
    float oy = (corner == 2 || corner == 3 || corner == 5) ? 1.0 : 0.0;
    vec2 f;
    bool lowerSkirt = false;
    if (i < 6144) {
        int q = i / 6;
        f = vec2(float(q % 32) + ox, float(q / 32) + oy) / 32.0;
    } else {
        int g = (i - 6144) / 6;
        int side = g / 32;
        float t = (float(g % 32) + ox) / 32.0;
        f = side == 0 ? vec2(t, 0.0) : side == 1 ? vec2(1.0, t) : side == 2 ? vec2(t, 1.0) : vec2(0.0, t);
        lowerSkirt = oy > 0.5;
    }
    float m = pc.lonlat.x < 0.001 ? 0.0 : 0.2 / 32.0;
    vec2 e = f * (1.0 + 2.0 * m) - m;
    float lonC = pc.ctr.x;
    float latC = pc.ctr.y;
    float lon = lonC + (e.x - 0.5) * pc.lonlat.x;
    float lat = latC - (e.y - 0.5) * pc.lonlat.y;
    vec3 normal = vec3(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat));
    vec3 centre = vec3(cos(latC) * cos(lonC), cos(latC) * sin(lonC), sin(latC));
    vec3 position = normal - centre;

    float north = pc.lonlat.w;
    float south = pc.lonlat.z;
    float phi = north * (1.0 - e.y) + south * e.y;
    float mercN = log(tan(0.78539816 + north / 2.0));
    float mercS = log(tan(0.78539816 + south / 2.0));
    float v = (mercN - log(tan(0.78539816 + phi / 2.0))) / max(mercN - mercS, 1e-9);
    vec2 uv = vec2(clamp(e.x, -0.05, 1.05), clamp(v, -0.05, 1.05));

    float scale = pc.elev.x;
    if (scale != 0.0) {
        vec2 euv = pc.elev.yz + clamp(uv, 0.0, 1.0) * pc.elev.w;
        float h = terrarium(textureLod(uElev, euv, 0.0));
        if (scale > 0.0)
            h = clamp(h, 0.0, 8849.0);
        position += normal * h / kEarthRadius * abs(scale);
        if (lowerSkirt) {
            float drop = clamp(60.0 + 0.08 * abs(h), 60.0, 300.0);
            position -= normal * drop / kEarthRadius * abs(scale);
        }
    }

    vec4 clip = pc.mvp * vec4(position, 1.0);
    gl_Position = clip;
    vNormal = normal;
    vUV = uv;
    vViewZ = clip.w;
    vSkirt = lowerSkirt && scale != 0.0 ? 1.0 : 0.0;
    atmosphereWorld = position + centre;
}
