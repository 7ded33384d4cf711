#pragma once

#include <stdexcept>

namespace Vantrel3D {

// Thrown by the topology boundary overlay when a shared budget has no room
// this frame; the frame records the deferral and the message and goes on.
class BoundaryBudgetDeferred : public std::runtime_error {
public:
    BoundaryBudgetDeferred()
        : std::runtime_error("Boundary lines deferred: shared GPU memory budget is full. Increase the GPU budget or "
                             "remove layers.")
    {
    }
};

class BoundaryCpuBudgetDeferred : public std::runtime_error {
public:
    BoundaryCpuBudgetDeferred()
        : std::runtime_error("Boundary lines deferred: shared CPU preparation budget is full. Increase the CPU budget "
                             "or remove layers.")
    {
    }
};

class BoundaryTransferDeferred : public std::runtime_error {
public:
    BoundaryTransferDeferred()
        : std::runtime_error("Boundary lines deferred: staged frame transfer is pending. Keep the view still or "
                             "increase the frame upload budget.")
    {
    }
};

} // namespace Vantrel3D
