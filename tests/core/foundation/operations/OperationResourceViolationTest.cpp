#include "core/foundation/operations/OperationResourceViolation.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Operations;

TEST(OperationResourceViolation, NamesEveryViolationAndUnknownOutsideTheEnumeration)
{
    const struct
    {
        std::int32_t value;
        const char* name;
    } cases[] = {
        {0, "none"},
        {1, "invalid_budget"},
        {2, "output_rows_exceeded"},
        {3, "memory_bytes_exceeded"},
        {4, "runtime_exceeded"},
        {5, "spatial_area_exceeded"},
        {6, "network_bytes_exceeded"},
        {7, "unknown"},
        {9, "unknown"},
        {-1, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operationResourceViolationName(static_cast<OperationResourceViolation>(c.value)),
                  QString::fromUtf8(c.name))
            << c.value;
    }
}
