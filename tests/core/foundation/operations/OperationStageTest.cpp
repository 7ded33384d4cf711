#include "core/foundation/operations/OperationStage.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Operations;

TEST(OperationStage, NamesEveryStageAndUnknownOutsideTheEnumeration)
{
    const struct
    {
        std::int32_t value;
        const char* name;
    } cases[] = {
        {0, "Queued"},    {1, "Planning"},  {2, "Executing"}, {3, "Materializing"}, {4, "Completed"},
        {5, "Cancelled"}, {6, "Failed"},    {7, "Unknown"},   {-1, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(operationStageName(static_cast<OperationStage>(c.value)), QString::fromUtf8(c.name)) << c.value;
}
