#pragma once

#include <cgltf.h>

// Byte sizes from cgltf's own (file-local) helpers, for the library's code
// outside the one compiled copy of cgltf. Not exported.
cgltf_size gltfComponentSize(cgltf_component_type type);
// One element with the column padding of matrix types.
cgltf_size gltfElementSize(cgltf_type type, cgltf_component_type componentType);
