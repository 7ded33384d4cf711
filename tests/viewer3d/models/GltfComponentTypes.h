#pragma once

namespace Vantrel3DTest {

// glTF accessor component types, shared by the test files (they are compiled
// together in unity batches).
inline constexpr int kUnsignedByte = 5121;
inline constexpr int kShort = 5122;
inline constexpr int kUnsignedShort = 5123;
inline constexpr int kUnsignedInt = 5125;
inline constexpr int kFloat = 5126;

} // namespace Vantrel3DTest
