// The one compiled copy of cgltf inside the library; its symbols stay hidden
// so that a host linking its own cgltf does not clash with ours. The C
// library headers come first so that only cgltf's own symbols are hidden.
#include <assert.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "viewer3d/models/GltfIntegerTokens.h"

#pragma GCC visibility push(hidden)
#include "viewer3d/models/CgltfHelpers.h"

// The parser copies a number token into a char array before atoi/atoll;
// its other atoi reads the set index of an attribute name ("TEXCOORD_1"),
// a pointer, which keeps atoi's reading.
namespace {
template <size_t N>
int cgltfAtoi(char (&token)[N])
{
    return Vantrel3D::gltfIntToken(token, N);
}

int cgltfAtoi(const char* attributeSetIndex)
{
    return atoi(attributeSetIndex);
}

template <size_t N>
long long cgltfAtoll(char (&token)[N])
{
    return Vantrel3D::gltfSizeToken(token, N);
}
} // namespace

#define CGLTF_ATOI(str) cgltfAtoi(str)
#define CGLTF_ATOLL(str) cgltfAtoll(str)
#define CGLTF_IMPLEMENTATION
#include <cgltf.h>

// cgltf keeps these two static; the reader needs them outside this file.
cgltf_size gltfComponentSize(cgltf_component_type type)
{
    return cgltf_component_size(type);
}

cgltf_size gltfElementSize(cgltf_type type, cgltf_component_type componentType)
{
    return cgltf_calc_size(type, componentType);
}
#pragma GCC visibility pop
