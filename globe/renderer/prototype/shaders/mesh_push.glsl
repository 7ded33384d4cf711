// The 48-byte vertex of the prototype's vector and terrain meshes: floats
// relative to the mesh origin.
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;
layout(location = 2) in vec3 normal;
layout(location = 3) in float height;
