#pragma once

#include "vantrel.globe_export.h"

#include <stdexcept>
#include <string>

namespace Vantrel3D::GlobeRuntime {

// Thrown when a globe budget refuses vector geometry or a page.
class VANTREL_GLOBE_EXPORT VectorBudgetExceeded : public std::runtime_error {
public:
    explicit VectorBudgetExceeded(const std::string& message);
    ~VectorBudgetExceeded() override;
};

} // namespace Vantrel3D::GlobeRuntime
