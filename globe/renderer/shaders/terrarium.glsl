// Terrarium heights from an RGBA8 texel: R x 256 + G + B / 256 - 32768 m.
float terrariumHeight(vec4 texel)
{
    vec3 bytes = floor(texel.rgb * 255.0 + 0.5);
    return bytes.r * 256.0 + bytes.g + bytes.b / 256.0 - 32768.0;
}

// Integer texel of a 0..1 coordinate, clamped to the texture.
ivec2 texelOf(vec2 uv, ivec2 size)
{
    return clamp(ivec2(floor(clamp(uv, 0.0, 1.0) * vec2(size))), ivec2(0), size - 1);
}
