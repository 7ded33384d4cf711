// Shared by the runtime globe's fragment modules: logarithmic depth and the
// single-scattering atmosphere.
const float kEarthRadius = 6378137.0;

// Logarithmic depth over [0, far] when enabled, else the rasterised depth.
float globeDepth(float viewZ, float far, float enabled, float rasterDepth)
{
    if (enabled <= 0.0)
        return rasterDepth;
    return clamp(log2(1.0 + max(viewZ, 0.0) * kEarthRadius) / log2(1.0 + far * kEarthRadius), 0.0, 1.0);
}

// Entry and exit distance along the ray; (1e30, -1e30) when it misses.
vec2 raySphere(vec3 o, vec3 d, float r)
{
    float b = dot(o, d);
    float c = dot(o, o) - r * r;
    float disc = b * b - c;
    if (disc < 0.0)
        return vec2(1e30, -1e30);
    float s = sqrt(disc);
    return vec2(-b - s, -b + s);
}

float densityAt(vec3 p, float planetRadius, float shell)
{
    float h = clamp((length(p) - planetRadius) / shell, 0.0, 1.0);
    return exp(-h / 0.25) * (1.0 - h);
}

// Light scattered toward o along d up to maxDistance (rgb) and the haze
// opacity of that path (a).
vec4 atmosphereScatter(vec3 o, vec3 d, vec3 sun, float planetRadius, float atmosphereRadius, float maxDistance,
                       float gain, float haze, float exposure)
{
    const vec3 kExtinction = vec3(3.0, 7.0, 17.0);
    float shell = atmosphereRadius - planetRadius;
    float mu = dot(d, sun);
    float phase = 0.0596831 * (1.0 + mu * mu);
    vec2 t = raySphere(o, d, atmosphereRadius);
    float near = max(t.x, 0.0);
    vec3 inscatter = vec3(0.0);
    float opticalDepth = 0.0;
    if (t.y > near) {
        float far = min(t.y, maxDistance);
        float segment = far - near;
        if (segment > 0.0) {
            float s = segment / 16.0;
            vec3 p = o + d * (near + s / 2.0);
            for (int i = 0; i < 16; ++i) {
                float rho = densityAt(p, planetRadius, shell);
                opticalDepth += rho * s;
                vec2 ground = raySphere(p, sun, planetRadius);
                bool lit = !(ground.y > ground.x && ground.x > 0.0);
                if (lit) {
                    float pathLength = max(raySphere(p, sun, atmosphereRadius).y, 0.0);
                    float step = pathLength / 4.0;
                    float lightDepth = 0.0;
                    vec3 q = p + sun * step / 2.0;
                    for (int j = 0; j < 4; ++j) {
                        lightDepth += densityAt(q, planetRadius, shell) * step;
                        q += sun * step;
                    }
                    vec3 transmittance = exp(-kExtinction * (opticalDepth + lightDepth));
                    inscatter += transmittance * rho * s;
                }
                p += d * s;
            }
        }
    }
    vec3 colour = 1.0 - exp(-inscatter * kExtinction * phase * gain * exposure);
    float alpha = clamp(1.0 - exp(-opticalDepth * haze), 0.0, 1.0);
    return vec4(colour, alpha);
}
