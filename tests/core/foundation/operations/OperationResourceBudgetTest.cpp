#include "core/foundation/operations/OperationResourceBudget.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Vantrel::Core::Operations;

TEST(OperationResourceBudget, DefaultHasNoLimitsAndIsValid)
{
    const OperationResourceBudget budget;
    EXPECT_EQ(budget.maximumMemoryBytes, 0);
    EXPECT_EQ(budget.maximumOutputRows, 0);
    EXPECT_EQ(budget.maximumRuntimeMilliseconds, 0);
    EXPECT_EQ(budget.maximumNetworkBytes, 0);
    EXPECT_EQ(budget.maximumSpatialArea, 0.0);
    EXPECT_TRUE(budget.validationErrors().isEmpty());
    EXPECT_TRUE(budget.isValid());
}

TEST(OperationResourceBudget, ListsEveryNegativeLimitInFieldOrder)
{
    OperationResourceBudget budget;
    budget.maximumMemoryBytes = -1;
    budget.maximumOutputRows = -2;
    budget.maximumRuntimeMilliseconds = -3;
    budget.maximumNetworkBytes = -4;
    budget.maximumSpatialArea = -0.5;
    const QList<QString> expected = {
        QStringLiteral("maximumMemoryBytes cannot be negative"),
        QStringLiteral("maximumOutputRows cannot be negative"),
        QStringLiteral("maximumRuntimeMilliseconds cannot be negative"),
        QStringLiteral("maximumNetworkBytes cannot be negative"),
        QStringLiteral("maximumSpatialArea cannot be negative"),
    };
    EXPECT_EQ(budget.validationErrors(), expected);
    EXPECT_FALSE(budget.isValid());
}

TEST(OperationResourceBudget, NaNAndNegativeZeroAreaLimitsPass)
{
    OperationResourceBudget budget;
    budget.maximumSpatialArea = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(budget.isValid());
    budget.maximumSpatialArea = -0.0;
    EXPECT_TRUE(budget.isValid());
}
