#include "core/foundation/operations/VantrelOperation.h"

#include <cstddef>
#include <cstdint>

// The record's layout is part of the C interface.
static_assert(sizeof(void*) == 8, "VantrelOperationContextV1 assumes 64-bit pointers");
static_assert(sizeof(VantrelOperationContextV1) == 80);
static_assert(offsetof(VantrelOperationContextV1, userData) == 8);
static_assert(offsetof(VantrelOperationContextV1, isCancelled) == 16);
static_assert(offsetof(VantrelOperationContextV1, onProgress) == 24);
static_assert(offsetof(VantrelOperationContextV1, onDiagnostic) == 32);
static_assert(offsetof(VantrelOperationContextV1, maximumMemoryBytes) == 40);
static_assert(offsetof(VantrelOperationContextV1, maximumOutputRows) == 48);
static_assert(offsetof(VantrelOperationContextV1, maximumRuntimeMilliseconds) == 56);
static_assert(offsetof(VantrelOperationContextV1, maximumNetworkBytes) == 64);
static_assert(offsetof(VantrelOperationContextV1, maximumSpatialArea) == 72);

namespace {
constexpr std::int32_t ContextSizeV1 = 80;
constexpr std::int32_t ContextVersion1 = 1;
} // namespace

extern "C" {

int32_t VantrelOperation_ContextSize(void)
{
    return ContextSizeV1;
}

int32_t VantrelOperation_ContextVersion(void)
{
    return ContextVersion1;
}

int32_t VantrelOperation_ValidateContextV1(const VantrelOperationContextV1* context)
{
    if (!context)
        return 0;
    if (context->version != static_cast<uint32_t>(ContextVersion1))
        return 0;
    if (context->structSize < static_cast<uint32_t>(ContextSizeV1))
        return 0;
    if (context->maximumMemoryBytes < 0 || context->maximumOutputRows < 0
        || context->maximumRuntimeMilliseconds < 0 || context->maximumNetworkBytes < 0)
        return 0;
    // Written so that a NaN fails.
    if (!(context->maximumSpatialArea >= 0.0))
        return 0;
    return 1;
}

} // extern "C"
