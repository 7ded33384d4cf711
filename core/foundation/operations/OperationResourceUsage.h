#pragma once

#include <cstdint>

namespace Vantrel::Core::Operations {

// What an operation used, measured against an OperationResourceBudget field by field.
struct OperationResourceUsage
{
    std::int64_t memoryBytes = 0;
    std::int64_t outputRows = 0;
    std::int64_t runtimeMilliseconds = 0;
    std::int64_t networkBytes = 0;
    double spatialArea = 0.0;
};

} // namespace Vantrel::Core::Operations
