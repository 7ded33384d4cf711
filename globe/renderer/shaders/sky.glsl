// The star field and the sun disc of the sky, by ray direction.

float hash(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

vec3 starField(vec3 d)
{
    vec2 uv = vec2(atan(d.y, d.x), asin(clamp(d.z, -1.0, 1.0))) * vec2(48.0, 30.5577488);
    vec2 cell = floor(uv);
    float h = hash(cell);
    if (h < 0.9)
        return vec3(0.0);
    vec2 centre = vec2(hash(cell + 1.7), hash(cell + 4.3));
    float star = smoothstep(0.09, 0.0, length(fract(uv) - centre)) * (0.25 + 0.75 * (h - 0.9) / 0.1);
    return vec3(0.85, 0.9, 1.0) * star;
}

vec3 sunDisc(vec3 d, vec3 sun)
{
    float c = dot(d, sun);
    return vec3(1.0, 0.96, 0.88) * (7.0 * smoothstep(0.99955, 0.9999, c) + 0.4 * pow(max(c, 0.0), 700.0));
}
