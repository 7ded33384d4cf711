#pragma once

#include "vantrel.viewer3d_export.h"

#include <atomic>
#include <functional>

namespace Vantrel3D {

// Throws "Model load cancelled." when the flag is set (the callback is then
// not called) or the non-empty callback returns true.
VANTREL_VIEWER3D_EXPORT void checkModelLoadCancelled(const std::atomic<bool>& cancel,
                                                     const std::function<bool()>& cancelRequested);

// The same check as a callable; it refers to both arguments, which must
// outlive it.
VANTREL_VIEWER3D_EXPORT std::function<void()> modelLoadCancelCheck(const std::atomic<bool>& cancel,
                                                                   const std::function<bool()>& cancelRequested);

} // namespace Vantrel3D
