#include "viewer3d/tiles/TileBatchBudgetError.h"

namespace Vantrel3D {

TileBatchBudgetError::TileBatchBudgetError(const std::string& message)
    : std::runtime_error(message)
{
}

TileBatchBudgetError::~TileBatchBudgetError() = default;

} // namespace Vantrel3D
