#include "viewer3d/models/ModelLoadCancel.h"

#include <stdexcept>

namespace Vantrel3D {

void checkModelLoadCancelled(const std::atomic<bool>& cancel, const std::function<bool()>& cancelRequested)
{
    if (cancel.load(std::memory_order_relaxed) || (cancelRequested && cancelRequested()))
        throw std::runtime_error("Model load cancelled.");
}

std::function<void()> modelLoadCancelCheck(const std::atomic<bool>& cancel,
                                           const std::function<bool()>& cancelRequested)
{
    return [&cancel, &cancelRequested] { checkModelLoadCancelled(cancel, cancelRequested); };
}

} // namespace Vantrel3D
