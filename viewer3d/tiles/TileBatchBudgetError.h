#pragma once

#include "vantrel.viewer3d_export.h"

#include <stdexcept>
#include <string>

namespace Vantrel3D {

// A tile batch went over one of its budgets; a caller may retry with a
// coarser selection. Exported so that it can be caught across libraries.
class VANTREL_VIEWER3D_EXPORT TileBatchBudgetError : public std::runtime_error {
public:
    explicit TileBatchBudgetError(const std::string& message);
    ~TileBatchBudgetError() override;
};

} // namespace Vantrel3D
