#pragma once

#include <atomic>

namespace Vantrel3DTest {

// A cancel flag that is never raised, shared by the test files (they are
// compiled together in unity batches).
inline const std::atomic<bool> notCancelled{false};

} // namespace Vantrel3DTest
