#version 450
// Tile geometry from the vertex index alone: a 32 x 32 grid of two triangles
// per cell, then four skirts of 32 segments, raised by the elevation tile.
// Positions are formed relative to the tile centre to hold single precision.

#include "../../shaders/tile_push.glsl"

layout(set = 1, binding = 0) uniform sampler2D uElev;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec2 vUV;
layout(location = 2) out float vViewZ;

const float kEarthRadius = 6378137.0;

#include "../../shaders/terrarium.glsl"

float heightAt(ivec2 texel, ivec2 size)
{
    return terrariumHeight(texelFetch(uElev, clamp(texel, ivec2(0), size - 1), 0));
}

// Bilinear height on texel centres, the coordinate clamped to 0..1.
float bilinearHeight(vec2 uv, ivec2 size)
{
    vec2 x = clamp(uv, 0.0, 1.0) * vec2(size) - 0.5;
    vec2 base = floor(x);
    vec2 t = x - base;
    ivec2 i = ivec2(base);
    float top = mix(heightAt(i, size), heightAt(i + ivec2(1, 0), size), t.x);
    float bottom = mix(heightAt(i + ivec2(0, 1), size), heightAt(i + ivec2(1, 1), size), t.x);
    return mix(top, bottom, t.y);
}

// Wide sources: only texels with a sample (alpha above 0.5), weights renormalised.
float validBilinearHeight(vec2 uv, ivec2 size)
{
    vec2 x = clamp(uv, 0.0, 1.0) * vec2(size) - 0.5;
    vec2 base = floor(x);
    vec2 t = x - base;
    ivec2 i = ivec2(base);
    float sum = 0.0;
    float weights = 0.0;
    for (int k = 0; k < 4; ++k) {
        ivec2 o = ivec2(k & 1, k >> 1);
        vec4 texel = texelFetch(uElev, clamp(i + o, ivec2(0), size - 1), 0);
        float w = (o.x == 1 ? t.x : 1.0 - t.x) * (o.y == 1 ? t.y : 1.0 - t.y);
        if (texel.a > 0.5) {
            sum += terrariumHeight(texel) * w;
            weights += w;
        }
    }
    return weights > 0.0 ? sum / weights : 0.0;
}

float mercator(float latitude)
{
    float phi = clamp(latitude, -1.4844222, 1.4844222);
    return log(tan(0.78539816 + phi / 2.0));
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
    // Every tile overlaps its neighbours slightly.
    vec2 e = f * 1.0125 - 0.00625;
    float west = pc.lonlat.x;
    float east = pc.lonlat.y;
    float south = pc.lonlat.z;
    float north = pc.lonlat.w;
    float longitude = mix(west, east, e.x);
    float latitude = mix(north, south, e.y);

    float lonC = pc.ctr.x;
    float latC = pc.ctr.y;
    float dLon = longitude - lonC;
    float dLat = latitude - latC;
    float cosLatC = cos(latC);
    float sinLatC = sin(latC);
    float cosLonC = cos(lonC);
    float sinLonC = sin(lonC);
    float halfLat = sin(dLat / 2.0);
    float halfLon = sin(dLon / 2.0);
    float cosLatMinusOne = -2.0 * halfLat * halfLat;
    float cosLonMinusOne = -2.0 * halfLon * halfLon;
    float sinDLat = sin(dLat);
    float sinDLon = sin(dLon);
    float cosLatDiff = cosLatC * cosLatMinusOne - sinLatC * sinDLat;
    float sinLatDiff = sinLatC * cosLatMinusOne + cosLatC * sinDLat;
    float cosLonDiff = cosLonC * cosLonMinusOne - sinLonC * sinDLon;
    float sinLonDiff = sinLonC * cosLonMinusOne + cosLonC * sinDLon;
    float cosLat = cosLatC + cosLatDiff;
    float cosLon = cosLonC + cosLonDiff;
    float sinLon = sinLonC + sinLonDiff;
    vec3 position = vec3(cosLatDiff * cosLon + cosLatC * cosLonDiff, cosLatDiff * sinLon + cosLatC * sinLonDiff,
                         sinLatDiff);
    vec3 normal = vec3(cosLat * cosLon, cosLat * sinLon, sinLatC + sinLatDiff);

    float v = (mercator(north) - mercator(latitude)) / (mercator(north) - mercator(south));
    vec2 uv = vec2(clamp(e.x, -0.05, 1.05), clamp(v, -0.05, 1.05));

    float scale = pc.elev.x;
    if (scale != 0.0) {
        ivec2 size = textureSize(uElev, 0);
        vec2 ts = 1.0 / vec2(size);
        vec2 euv = pc.elev.yz + clamp(vec2(e.x, v), 0.0, 1.0) * pc.elev.w;
        float h;
        if (scale > 0.0) {
            float sum = 0.0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += bilinearHeight(euv + vec2(dx, dy) * ts, size);
            float middle = heightAt(texelOf(pc.elev.yz + 0.5 * pc.elev.w, size), size);
            h = clamp(clamp(sum / 9.0, middle - 1200.0, middle + 1200.0), 0.0, 8849.0);
        } else {
            h = validBilinearHeight(euv, size);
        }
        position += normal * (h / kEarthRadius * abs(scale));
        if (lowerSkirt) {
            float drop = clamp(60.0 + 0.08 * abs(h), 60.0, 300.0);
            position -= normal * (drop / kEarthRadius * abs(scale));
        }
    }

    vec4 clip = pc.mvp * vec4(position, 1.0);
    gl_Position = clip;
    vNormal = normal;
    vUV = uv;
    vViewZ = clip.w;
}
