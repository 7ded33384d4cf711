#include "globe/vector/VectorBudgetExceeded.h"

namespace Vantrel3D::GlobeRuntime {

VectorBudgetExceeded::VectorBudgetExceeded(const std::string& message)
    : std::runtime_error(message)
{
}

// Out of line so that the type information lives in this library only.
VectorBudgetExceeded::~VectorBudgetExceeded() = default;

} // namespace Vantrel3D::GlobeRuntime
