// Colouring of a local DEM with hillshade, for the tile fragment modules;
// needs `pc`, `uDemColor`, `atmosphere`, terrarium.glsl and kEarthRadius.

// Height at uv on texel centres; corners without a sample use `fallback`.
float demHeight(vec2 uv, ivec2 size, float fallback)
{
    vec2 x = clamp(uv, 0.0, 1.0) * vec2(size) - 0.5;
    vec2 base = floor(x);
    vec2 t = x - base;
    ivec2 i = ivec2(base);
    float h[4];
    for (int k = 0; k < 4; ++k) {
        vec4 texel = texelFetch(uDemColor, clamp(i + ivec2(k & 1, k >> 1), ivec2(0), size - 1), 0);
        h[k] = texel.a > 0.75 ? terrariumHeight(texel) : fallback;
    }
    return mix(mix(h[0], h[1], t.x), mix(h[2], h[3], t.x), t.y);
}

layout(constant_id = 1) const bool kDemColouringCompiled = true;

vec3 demColouring(vec3 base, vec2 uv, vec3 normal)
{
    if (!kDemColouringCompiled || atmosphere.dem.z < 0.5 || pc.elev.x >= 0.0)
        return base;
    ivec2 size = textureSize(uDemColor, 0);
    vec2 p = pc.elev.yz + clamp(uv, 0.0, 1.0) * pc.elev.w;
    vec4 here = texelFetch(uDemColor, texelOf(p, size), 0);
    if (here.a < 0.75)
        return base;
    float hp = terrariumHeight(here);
    float h = demHeight(p, size, hp);
    float t = clamp((h - atmosphere.dem.x) / max(1.0, atmosphere.dem.y - atmosphere.dem.x), 0.0, 1.0);
    const vec3 low = vec3(0.12, 0.4, 0.22);
    const vec3 middle = vec3(0.85, 0.8, 0.43);
    const vec3 high = vec3(0.96, 0.94, 0.9);
    vec3 colour = t < 0.5 ? mix(low, middle, 2.0 * t) : mix(middle, high, 2.0 * (t - 0.5));
    float texelMetres = max(0.1, kEarthRadius * abs(pc.lonlat.x) / max(pc.elev.w, 1e-6) / float(size.x)
                                     * sqrt(max(1e-4, 1.0 - normal.z * normal.z)));
    vec2 step = 1.0 / vec2(size);
    float dx = (demHeight(p + vec2(step.x, 0.0), size, hp) - demHeight(p - vec2(step.x, 0.0), size, hp))
        / (2.0 * texelMetres);
    float dy = (demHeight(p + vec2(0.0, step.y), size, hp) - demHeight(p - vec2(0.0, step.y), size, hp))
        / (2.0 * texelMetres);
    vec3 n = normalize(vec3(-dx, -dy, 1.0));
    float shade = 0.35 + 0.65 * max(dot(n, vec3(-0.4974684, -0.4974684, 0.710669)), 0.0);
    return colour * shade;
}
