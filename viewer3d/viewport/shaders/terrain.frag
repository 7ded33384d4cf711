#version 450

layout(location = 0) in vec3 color;
layout(location = 1) in vec2 uv;
layout(location = 2) flat in float kind;
layout(location = 3) in float light;
layout(location = 4) in float terrainHeight;
layout(location = 5) in vec3 analysisPosition;
layout(location = 6) in vec4 shadowPosition;

layout(location = 0) out vec4 fragColor;

layout(push_constant) uniform Camera {
    mat4 mvp;
    vec4 options;
    vec4 style;
    vec4 detailWindow;
    vec4 detailOptions;
};

layout(set = 0, binding = 0) uniform sampler2D orthophoto;
layout(set = 1, binding = 0) uniform sampler2D detailImagery;
layout(set = 2, binding = 0) uniform sampler2D buildingDepth;
layout(set = 2, binding = 1) uniform ShadowData {
    mat4 matrix;
    vec4 options;
} shadow;
layout(set = 3, binding = 0) uniform sampler2D buildingFacade;

const vec3 slopeColors[5] = vec3[5](vec3(44, 123, 182), vec3(171, 217, 233), vec3(255, 255, 191),
                                    vec3(253, 174, 97), vec3(215, 25, 28));
const vec3 aspectColors[8] = vec3[8](vec3(230, 25, 75), vec3(245, 130, 48), vec3(255, 225, 25), vec3(60, 180, 75),
                                     vec3(70, 240, 240), vec3(0, 130, 200), vec3(145, 30, 180), vec3(240, 50, 230));
const vec3 ramps[25] = vec3[25](
    // default
    vec3(8, 29, 88), vec3(37, 52, 148), vec3(34, 94, 168), vec3(65, 182, 196), vec3(237, 248, 217),
    // 1 terrain
    vec3(24, 91, 63), vec3(104, 152, 76), vec3(207, 190, 126), vec3(146, 107, 76), vec3(250, 250, 250),
    // 2 grey
    vec3(20, 20, 20), vec3(78, 78, 78), vec3(136, 136, 136), vec3(194, 194, 194), vec3(252, 252, 252),
    // 3
    vec3(68, 1, 84), vec3(59, 82, 139), vec3(33, 145, 140), vec3(94, 201, 98), vec3(253, 231, 37),
    // 4
    vec3(0, 0, 4), vec3(87, 16, 110), vec3(188, 55, 84), vec3(249, 142, 9), vec3(252, 255, 164));
// 4 x 4 ordered dithering thresholds, rows by pixel y.
const float ditherThresholds[16] = float[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);

vec3 rampColor(float id, float t)
{
    int ramp = int(floor(id + 0.5));
    int first = (ramp >= 1 && ramp <= 4) ? ramp * 5 : 0;
    float f = clamp(t, 0.0, 1.0) * 4.0;
    int stop = min(int(floor(f)), 3);
    return mix(ramps[first + stop], ramps[first + stop + 1], f - float(stop)) / 255.0;
}

bool insideUnit(vec2 p)
{
    return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0)));
}

// One level of the detail pyramid: level 0 at (0, 0), the others stacked to
// its right, each with a one-texel border.
vec4 detailLevel(float level, vec2 position, vec2 origin, vec2 size0, vec2 textureSizeF)
{
    vec2 offset = vec2(0.0);
    if (level >= 1.0) {
        offset.x = size0.x + 2.0;
        for (float i = 1.0; i < level; i += 1.0)
            offset.y += ceil(size0.y / exp2(i)) + 2.0;
    }
    float scale = exp2(-level);
    vec2 texel = offset + vec2(1.0) + fract(origin * scale) + position * size0 * scale;
    return textureLod(detailImagery, texel / textureSizeF, 0.0);
}

vec4 detailPyramid(vec2 position, vec2 positionDx, vec2 positionDy)
{
    uint info = uint(floor(detailOptions.w + 0.5));
    vec2 textureSizeF = vec2(textureSize(detailImagery, 0));
    vec2 size0 = vec2(floor((textureSizeF.x - 4.0) * 2.0 / 3.0), float(info & 2047u));
    vec2 origin = vec2(float((info >> 11) & 7u), float((info >> 14) & 7u)) * 1024.0;
    float lastLevel = max(float(info >> 17) - 1.0, 0.0);
    float footprint = max(length(positionDx * size0), length(positionDy * size0));
    float level = 0.0;
    if (detailOptions.z > 2.5)
        level = min(detailOptions.z - 3.0, lastLevel);
    else if (detailOptions.z > 1.5)
        level = clamp(log2(max(footprint, 1.0)), 0.0, lastLevel);
    float low = floor(level);
    float high = min(low + 1.0, lastLevel);
    return mix(detailLevel(low, position, origin, size0, textureSizeF),
               detailLevel(high, position, origin, size0, textureSizeF), level - low);
}

float buildingVisibility(float depthSlope)
{
    if (shadow.options.x < 0.5)
        return 1.0;
    vec3 projected = shadowPosition.xyz / shadowPosition.w;
    vec2 coord = projected.xy * 0.5 + 0.5;
    if (!(projected.z > 0.0 && projected.z < 1.0) || !insideUnit(coord))
        return 1.0;
    float bias = shadow.options.z + min(1.5 * depthSlope, 0.001);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            float stored = textureLod(buildingDepth, coord + vec2(x, y) * shadow.options.y, 0.0).r;
            lit += stored >= projected.z - bias ? 1.0 : 0.0;
        }
    }
    return mix(1.0 - shadow.options.w, 1.0, lit / 9.0);
}

void main()
{
    // Derivatives first, while every fragment of the quad still runs.
    vec3 faceNormal = cross(dFdx(analysisPosition), dFdy(analysisPosition));
    vec2 windowPosition = (uv - detailWindow.xy) / detailWindow.zw;
    vec2 windowDx = dFdx(windowPosition);
    vec2 windowDy = dFdy(windowPosition);
    float shadowDepth = shadowPosition.z / shadowPosition.w;
    float depthSlope = max(abs(dFdx(shadowDepth)), abs(dFdy(shadowDepth)));

    bool daylight = options.x >= 4.0;
    float imageMode = daylight ? options.x - 4.0 : options.x;

    if (imageMode < -0.5 && kind < 1.5) {
        if (dot(faceNormal, faceNormal) == 0.0) {
            fragColor = vec4(0.5, 0.5, 0.5, 1.0);
            return;
        }
        vec3 n = normalize(faceNormal);
        if (n.y < 0.0)
            n = -n;
        float horizontal = length(n.xz);
        float slope = degrees(atan(horizontal, n.y));
        vec3 analysis;
        if (imageMode > -1.5) {
            // slope < a  <=>  horizontal < n.y * tan(a): exact at 45 degrees.
            int slopeClass = horizontal < n.y * 0.08748866 ? 0
                : horizontal < n.y * 0.26794919             ? 1
                : horizontal < n.y * 0.57735027             ? 2
                : horizontal < n.y                          ? 3
                                                            : 4;
            analysis = slopeColors[slopeClass];
        } else if (slope < 0.01) {
            analysis = vec3(128.0);
        } else {
            float aspect = mod(degrees(atan(n.x, -n.z)) + 360.0, 360.0);
            int sector = int(floor(mod(aspect + 22.5, 360.0) / 45.0)) & 7;
            analysis = aspectColors[sector];
        }
        fragColor = vec4(analysis / 255.0, 1.0);
        return;
    }

    bool detailMode = kind < 1.5 && detailOptions.z > 0.5;
    bool insideWindow = all(greaterThanEqual(windowPosition, vec2(0.0))) && all(lessThan(windowPosition, vec2(1.0)));
    if (detailMode && (kind < 0.5 || !insideWindow))
        discard;

    vec3 base;
    if (kind > 1.5) {
        base = color;
    } else {
        base = mix(vec3(0.12, 0.36, 0.32), vec3(0.85, 0.77, 0.52), clamp(terrainHeight * 8.0, 0.0, 1.0));
        if (style.x > 0.5) {
            float t = style.z > 0.0 ? (terrainHeight - style.y) / style.z : 0.5;
            base = rampColor(style.x, t);
        }
    }

    if (kind > 1.5) {
        ivec2 cell = ivec2(gl_FragCoord.xy) & 3;
        if (style.w <= ditherThresholds[cell.y * 4 + cell.x] / 16.0)
            discard;
        if (style.x >= 0.0)
            base = style.xyz;
    }

    if (kind > 0.5 && kind < 1.5 && imageMode > 0.5 && insideUnit(uv)) {
        vec4 photo = texture(orthophoto, uv);
        if (detailOptions.x > 0.5 && insideUnit(windowPosition))
            photo = detailMode ? detailPyramid(windowPosition, windowDx, windowDy)
                               : texture(detailImagery, windowPosition);
        base = mix(base, photo.rgb, photo.a * options.w);
    }

    float facadeMode = detailOptions.z;
    float facadeScale = detailOptions.w;
    if (kind > 1.5 && facadeMode > 0.5 && facadeScale > 0.0 && dot(faceNormal, faceNormal) > 0.0) {
        vec3 n = normalize(faceNormal);
        vec3 p = analysisPosition;
        if (abs(n.y) > 0.7) {
            vec2 roof = vec2(dot(p.xz, detailWindow.xy) + detailWindow.z,
                             p.x * detailWindow.w + p.z * detailOptions.x + detailOptions.y);
            if (facadeMode > 1.5 && imageMode > 0.5 && insideUnit(roof))
                base = textureLod(orthophoto, roof, 0.0).rgb;
        } else {
            vec2 tangent = normalize(vec2(n.z, -n.x));
            base = textureLod(buildingFacade, vec2(dot(p.xz, tangent), -p.y) * facadeScale, 0.0).rgb;
        }
    }

    base *= buildingVisibility(depthSlope);

    float illumination = daylight ? mix(0.8, 1.03, clamp((light - 0.55) / 0.45, 0.0, 1.0)) : light;
    vec3 shaded = base * illumination;
    if (options.z > 0.5)
        shaded = mix(shaded, vec3(0.05, 0.9, 1.0), 0.78);
    fragColor = vec4(shaded, detailMode ? style.w : 1.0);
}
