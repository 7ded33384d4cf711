#pragma once

#include <functional>

namespace Vantrel3D {

// Cancel callbacks of the geometry kernel may be empty; a set one stops the
// work by throwing, and that exception is left to pass.
inline void pollCancel3D(const std::function<void()>& cancel)
{
    if (cancel) {
        cancel();
    }
}

} // namespace Vantrel3D
