// Haze over a surface seen from the eye; needs the frame uniform `atmosphere`
// and common.glsl.

// Effects the pipeline leaves out are compiled away; in, the frame decides.
layout(constant_id = 0) const bool kHazeCompiled = true;
layout(constant_id = 2) const bool kSunlightCompiled = true;

bool sunlightEnabled()
{
    return kSunlightCompiled && atmosphere.tune.w > 1.5;
}

vec3 surfaceAtmosphere(vec3 colour, vec3 world)
{
    if (!kHazeCompiled || mod(atmosphere.tune.w, 2.0) < 0.5)
        return colour;
    vec3 eye = atmosphere.eye.xyz;
    vec3 delta = world - eye;
    float distance = length(delta);
    if (distance <= 0.0)
        return colour;
    vec3 direction = delta / distance;
    vec3 sun = sunlightEnabled() ? normalize(atmosphere.sun.xyz) : normalize(eye);
    vec4 haze = atmosphereScatter(eye, direction, sun, atmosphere.eye.w, atmosphere.sun.w, distance,
                                  atmosphere.tune.x, atmosphere.tune.y, atmosphere.tune.z);
    return haze.rgb + colour * (1.0 - haze.a);
}
