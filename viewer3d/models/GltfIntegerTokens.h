#pragma once

#include <cstddef>
#include <string>

namespace Vantrel3D {

// cgltf reads every glTF integer with atoi/atoll, so 3.6e1 read as 3 and 36.5
// as 36 without a word. The parser calls these instead (see
// CgltfImplementation.cpp): any JSON spelling of an integer reads as that
// integer, and a token that is no whole number in 0..maximum reads as 0 and
// is kept as this thread's fault, which the document refuses after the parse.
// `capacity` is the size of the parser's token copy; a token that fills it
// may have been cut and is refused as out of range.
int gltfIntToken(const char* token, std::size_t capacity);
long long gltfSizeToken(const char* token, std::size_t capacity);

// Forgets this thread's fault; called before each parse.
void clearGltfIntegerFault();
// The message for this thread's first fault since the last clear, or empty.
std::string gltfIntegerFault();

} // namespace Vantrel3D
