#pragma once

#include "core/foundation/operations/OperationContext.h"
#include "core/foundation/operations/VantrelOperation.h"

#include "vantrel.core_export.h"

namespace Vantrel::Core::Operations {

// Builds a context from a host's C record: the limits become the budget and the
// non-null callbacks become callables that each keep a copy of the record, so the
// host may reuse its record at once. Reads all 80 bytes as they are; validate first
// with VantrelOperation_ValidateContextV1. The token is fresh and nothing can set it.
VANTREL_CORE_EXPORT OperationContext operationContextFromInterop(const VantrelOperationContextV1& record);

} // namespace Vantrel::Core::Operations
