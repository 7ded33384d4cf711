#version 450

// Depth-only building shadow pass.
layout(location = 0) in vec3 position;

layout(push_constant) uniform ShadowCamera {
    mat4 matrix;
    vec4 options;
};

void main()
{
    gl_Position = matrix * vec4(position.x, position.y * options.x, position.z, 1.0);
}
