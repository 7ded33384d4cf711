// Logarithmic depth with coefficient C (the third ctr value) over [0, far];
// C <= 0 keeps the rasterised depth.
float prototypeDepth(float viewZ, float far, float c, float rasterDepth)
{
    if (c <= 0.0)
        return rasterDepth;
    return clamp(log2(c * max(viewZ, 0.0) + 1.0) / log2(c * far + 1.0), 0.0, 1.0);
}
