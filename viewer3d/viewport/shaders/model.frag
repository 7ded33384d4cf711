#version 450

layout(location = 0) in vec3 world;
layout(location = 1) in vec3 n;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 tint;
layout(location = 4) in vec3 glow;
layout(location = 5) flat in float tangentValid;
layout(location = 6) flat in uint pickTriangle;

layout(location = 0) out vec4 result;

layout(push_constant) uniform Params {
    mat4 mvp;
    vec4 eyeScale;
    vec4 base;
    vec4 factors;
    vec4 region;
};

// Material records and their maps, one 32-bit word per texel.
layout(set = 0, binding = 0) uniform sampler2D atlas;
layout(set = 2, binding = 0) uniform sampler2D architecturalDepth;
layout(set = 2, binding = 1) uniform ShadowData {
    mat4 matrix;
    vec4 options;
} shadow;
layout(set = 3, binding = 0) uniform sampler2D contactDepth;

const float PI = 3.14159265358979;
const vec3 lightDirection = vec3(-0.42107597, 0.84215194, 0.336860776);
const int MAP_BASE = 0;
const int MAP_NORMAL = 1;
const int MAP_METALLIC_ROUGHNESS = 2;
const int MAP_OCCLUSION = 3;
const int MAP_EMISSIVE = 4;

int materialFlags;
vec2 uvDx;
vec2 uvDy;

// Word `index` of the material record: four 8-bit channels, little endian.
float materialWord(int index)
{
    ivec2 size = textureSize(atlas, 0);
    int linear = int(region.y) * size.x + int(region.x) + index;
    vec4 texel = texelFetch(atlas, ivec2(linear % size.x, linear / size.x), 0);
    uvec4 bytes = uvec4(round(texel * 255.0));
    return uintBitsToFloat(bytes.r | (bytes.g << 8) | (bytes.b << 16) | (bytes.a << 24));
}

vec4 mapRect(int map, int level)
{
    int first = level == 0 ? 6 * map : 30 + 48 * map + 4 * (level - 1);
    return vec4(materialWord(first), materialWord(first + 1), materialWord(first + 2), materialWord(first + 3));
}

bool mapPresent(int map)
{
    return materialWord(6 * map + 2) >= 1.0;
}

float mapScalar(int map)
{
    return materialWord(6 * map + 5);
}

int wrapIndex(int i, int size, int mode)
{
    if (mode == 1)
        return clamp(i, 0, size - 1);
    if (mode == 2) {
        int period = 2 * size;
        int k = ((i % period) + period) % period;
        return k < size ? k : period - 1 - k;
    }
    return ((i % size) + size) % size;
}

vec4 rectTexel(vec4 rect, int x, int y, int flags)
{
    ivec2 size = max(ivec2(rect.zw), ivec2(1));
    ivec2 at = ivec2(wrapIndex(x, size.x, flags & 3), wrapIndex(y, size.y, (flags >> 2) & 3));
    return texelFetch(atlas, ivec2(rect.xy) + at, 0);
}

vec4 sampleRect(vec4 rect, int flags, bool magnified)
{
    bool nearest = magnified ? (flags & 16) != 0 : (flags & 32) != 0;
    if (nearest) {
        ivec2 i = ivec2(floor(uv * rect.zw));
        return rectTexel(rect, i.x, i.y, flags);
    }
    vec2 p = uv * rect.zw - 0.5;
    ivec2 i = ivec2(floor(p));
    vec2 f = fract(p);
    vec4 top = mix(rectTexel(rect, i.x, i.y, flags), rectTexel(rect, i.x + 1, i.y, flags), f.x);
    vec4 bottom = mix(rectTexel(rect, i.x, i.y + 1, flags), rectTexel(rect, i.x + 1, i.y + 1, flags), f.x);
    return mix(top, bottom, f.y);
}

vec4 sampleMap(int map)
{
    vec4 rect = mapRect(map, 0);
    int flags = int(materialWord(6 * map + 4));
    float footprint = max(length(uvDx * rect.zw), length(uvDy * rect.zw));
    bool magnified = footprint <= 1.0;
    if ((materialFlags & 16384) == 0)
        return sampleRect(rect, flags, magnified);
    float level = clamp(log2(max(1.0, footprint)), 0.0, 12.0);
    int low = int(floor(level));
    int high = min(low + 1, 12);
    return mix(sampleRect(mapRect(map, low), flags, magnified), sampleRect(mapRect(map, high), flags, magnified),
               level - float(low));
}

vec3 srgbToLinear(vec3 c)
{
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

vec3 linearToSrgb(vec3 c)
{
    return mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThanEqual(c, vec3(0.0031308)));
}

// Sun visibility: a 5 x 5 tent-filtered test of the architectural shadow map.
float sunVisibility(vec4 shadowPosition, float depthSlope)
{
    if (shadow.options.x < 0.5)
        return 1.0;
    vec3 projected = shadowPosition.xyz / shadowPosition.w;
    vec2 coord = projected.xy * 0.5 + 0.5;
    if (!(projected.z > 0.0 && projected.z < 1.0) || any(lessThan(coord, vec2(0.0)))
        || any(greaterThan(coord, vec2(1.0))))
        return 1.0;
    float bias = shadow.options.z + min(0.75 * depthSlope, 0.0003);
    float lit = 0.0;
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            float weight = float((3 - abs(x)) * (3 - abs(y)));
            float stored = textureLod(architecturalDepth, coord + vec2(x, y) * shadow.options.y, 0.0).r;
            lit += stored >= projected.z - bias ? weight : 0.0;
        }
    }
    return lit / 81.0;
}

float contactOcclusion(vec3 geometricNormal, vec2 screen, vec2 screenDx, vec2 screenDy, float worldPixel)
{
    if (textureSize(contactDepth, 0).x <= 1 || region.z <= 0.0)
        return 1.0;
    float radius = 0.8 * region.z;
    float pixels = clamp(radius / max(worldPixel, 1e-8), 2.0, 24.0);
    vec2 stepSize = vec2(abs(screenDx.x), abs(screenDy.y)) * pixels;
    mat4 inverseMvp = inverse(mvp);
    float sum = 0.0;
    for (int i = 0; i < 12; ++i) {
        float angle = 2.39996314 * float(i);
        vec2 at = screen + vec2(cos(angle), sin(angle)) * stepSize * sqrt((float(i) + 0.5) / 12.0);
        if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0))))
            continue;
        float stored = textureLod(contactDepth, at, 0.0).r;
        if (stored >= 1.0)
            continue;
        vec4 point = inverseMvp * vec4(at * 2.0 - 1.0, stored, 1.0);
        vec3 offset = point.xyz / point.w - world;
        float distance = length(offset);
        if (distance < 0.025 * region.z || distance > radius)
            continue;
        sum += max(dot(geometricNormal, offset / distance) - 0.12, 0.0)
            * (1.0 - smoothstep(0.2 * radius, radius, distance));
    }
    return clamp(1.0 - 0.2 * sum, 0.55, 1.0);
}

void main()
{
    materialFlags = int(floor(factors.w + 0.5));
    if ((materialFlags & 1024) != 0) {
        result = vec4(tint.rgb, 1.0);
        return;
    }

    // Derivatives first, in uniform control flow.
    uvDx = dFdx(uv);
    uvDy = dFdy(uv);
    vec3 worldDx = dFdx(world);
    vec3 worldDy = dFdy(world);
    vec4 shadowPosition = shadow.matrix * vec4(world, 1.0);
    float shadowDepth = shadowPosition.z / shadowPosition.w;
    float depthSlope = max(abs(dFdx(shadowDepth)), abs(dFdy(shadowDepth)));
    vec4 clip = mvp * vec4(world, 1.0);
    vec2 screen = clip.xy / clip.w * 0.5 + 0.5;
    vec2 screenDx = dFdx(screen);
    vec2 screenDy = dFdy(screen);

    bool front = gl_FrontFacing;
    if ((materialFlags & 256) != 0)
        front = !front;

    vec3 normal = normalize(n);
    float determinant = uvDx.x * uvDy.y - uvDx.y * uvDy.x;
    if (tangentValid > 0.5 && mapPresent(MAP_NORMAL) && determinant != 0.0) {
        vec3 tangent = (worldDx * uvDy.y - worldDy * uvDx.y) / determinant;
        vec3 bitangent = (worldDy * uvDx.x - worldDx * uvDy.x) / determinant;
        tangent = normalize(tangent - normal * dot(normal, tangent));
        float handedness = dot(cross(normal, tangent), bitangent) < 0.0 ? -1.0 : 1.0;
        vec3 frameBitangent = normalize(cross(normal, tangent)) * handedness;
        vec3 mapped = sampleMap(MAP_NORMAL).xyz * 2.0 - 1.0;
        mapped.xy *= mapScalar(MAP_NORMAL);
        normal = normalize(tangent * mapped.x + frameBitangent * mapped.y + normal * mapped.z);
    }
    if (!front)
        normal = -normal;
    vec3 normalDx = dFdxFine(normal);
    vec3 normalDy = dFdyFine(normal);
    float variance = 0.25 * max(dot(normalDx, normalDx), dot(normalDy, normalDy));

    if ((materialFlags & 16) == 0 && !front)
        discard;

    bool daylight = region.w > 0.0;
    float textureWeight = mapScalar(MAP_BASE);
    vec4 baseColor = base * tint;
    if ((materialFlags & 64) != 0) {
        vec4 mapColor = vec4(1.0);
        if (mapPresent(MAP_BASE)) {
            mapColor = sampleMap(MAP_BASE);
            mapColor.rgb = srgbToLinear(mapColor.rgb);
        }
        if (daylight && textureWeight < 0.0)
            mapColor.rgb = mix(vec3(0.75), mapColor.rgb, -textureWeight);
        baseColor *= mapColor;
    }

    if (factors.z >= 0.0 && baseColor.a < factors.z)
        discard;
    if ((materialFlags & 2048) != 0 && baseColor.a <= 0.0)
        discard;

    if ((materialFlags & 4096) != 0) {
        if ((materialFlags & 512) != 0 && baseColor.a <= 0.0)
            discard;
        uint id = pickTriangle;
        result = vec4(float(id & 255u), float((id >> 8) & 255u), float((id >> 16) & 255u), 255.0) / 255.0;
        return;
    }

    float alpha = (materialFlags & 512) != 0 ? clamp(baseColor.a, 0.0, 1.0) : 1.0;
    if ((materialFlags & 8192) != 0) {
        result = vec4(linearToSrgb(max(baseColor.rgb, vec3(0.0))), alpha);
        return;
    }

    vec3 viewDirection = normalize(eyeScale.xyz - world);
    vec3 halfway = normalize(viewDirection + lightDirection);
    float nl = max(dot(normal, lightDirection), 0.0);
    float nh = max(dot(normal, halfway), 0.0);
    float nv = max(dot(normal, viewDirection), 0.001);
    float vh = max(dot(viewDirection, halfway), 0.0);

    vec4 metallicRoughness = mapPresent(MAP_METALLIC_ROUGHNESS) ? sampleMap(MAP_METALLIC_ROUGHNESS) : vec4(1.0);
    float roughness = clamp(factors.y * metallicRoughness.g, 0.045, 1.0);
    float metallic = factors.x * metallicRoughness.b;
    if (daylight && (materialFlags & 16384) != 0) {
        if (textureWeight < 0.0)
            roughness = max(roughness, 0.82);
        roughness = sqrt(min(1.0, roughness * roughness + min(2.0 * variance, 0.2)));
    }
    float a = roughness * roughness;
    float a2 = a * a;
    float denominator = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / (PI * denominator * denominator);
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    float visibilityTerm = (nl / (nl * (1.0 - k) + k)) * (nv / (nv * (1.0 - k) + k));
    vec3 f0 = mix(vec3(0.04), baseColor.rgb, metallic);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
    vec3 direct = ((1.0 - fresnel) * (1.0 - metallic) * baseColor.rgb / PI
                   + distribution * visibilityTerm * fresnel / max(4.0 * nv * nl, 0.001))
        * nl * 3.0;
    float occlusion = 1.0;
    if (mapPresent(MAP_OCCLUSION))
        occlusion = mix(1.0, sampleMap(MAP_OCCLUSION).r, mapScalar(MAP_OCCLUSION));
    vec3 emissionMap = mapPresent(MAP_EMISSIVE) ? srgbToLinear(sampleMap(MAP_EMISSIVE).rgb) : vec3(1.0);
    vec3 emission = glow * emissionMap;

    vec3 mapped;
    if (!daylight) {
        vec3 radiance = direct + baseColor.rgb * 0.1 * occlusion + emission;
        mapped = radiance / (1.0 + radiance);
    } else {
        vec3 environment = mix(vec3(0.58, 0.54, 0.48), vec3(0.94, 1.0, 1.08), normal.y * 0.5 + 0.5);
        float visibility = sunVisibility(shadowPosition, depthSlope);
        vec3 geometricNormal = normalize(cross(worldDx, worldDy));
        if (dot(geometricNormal, viewDirection) < 0.0)
            geometricNormal = -geometricNormal;
        float worldPixel = max(length(worldDx), length(worldDy));
        float contact = contactOcclusion(geometricNormal, screen, screenDx, screenDy, worldPixel);
        vec3 radiance = direct * visibility * vec3(1.04, 1.0, 0.94)
            + (baseColor.rgb * (1.0 - metallic) * environment * 0.4
               + f0 * vec3(0.3, 0.34, 0.4) * (1.0 - 0.65 * roughness))
                * occlusion * contact * mix(0.65, 1.0, visibility)
            + emission;
        vec3 x = radiance * region.w;
        mapped = clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    }
    result = vec4(linearToSrgb(max(mapped, vec3(0.0))), alpha);
}
