// Shared by the runtime globe's fragment modules.
const float kEarthRadius = 6378137.0;

// Logarithmic depth over [0, far] when enabled, else the rasterised depth.
float globeDepth(float viewZ, float far, float enabled, float rasterDepth)
{
    if (enabled <= 0.0)
        return rasterDepth;
    return clamp(log2(1.0 + max(viewZ, 0.0) * kEarthRadius) / log2(1.0 + far * kEarthRadius), 0.0, 1.0);
}
