#include "core/foundation/operations/OperationDiagnosticSeverity.h"

#include <gtest/gtest.h>

using namespace Vantrel::Core::Operations;

TEST(OperationDiagnosticSeverity, NamesEverySeverityAndUnknownOutsideTheEnumeration)
{
    const struct
    {
        std::int32_t value;
        const char* name;
    } cases[] = {
        {0, "Trace"}, {1, "Information"}, {2, "Warning"}, {3, "Error"}, {4, "Unknown"}, {-1, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operationDiagnosticSeverityName(static_cast<OperationDiagnosticSeverity>(c.value)),
                  QString::fromUtf8(c.name))
            << c.value;
    }
}
