#include "core/foundation/operations/OperationResourcePolicy.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>
#include <stdexcept>
#include <string>
#include "tests/support/TestNumbers.h"

using namespace Vantrel::Core::Operations;

namespace {

using Vantrel::Testing::NaN;

// Both records list memory, rows, runtime, network and area in this order.
using Budget = OperationResourceBudget;
using Usage = OperationResourceUsage;

} // namespace

TEST(OperationResourcePolicy, EvaluatesLimitsInOrderWithEqualityAllowed)
{
    using V = OperationResourceViolation;
    const struct
    {
        const char* what;
        OperationResourceBudget budget;
        OperationResourceUsage usage;
        V violation; // None means allowed
        double observed;
        double limit;
    } cases[] = {
        {"default budget allows anything", {}, Usage{1LL << 40, 1LL << 40, 1LL << 40, 1LL << 40, 1e300}, V::None, 0, 0},
        {"default budget allows negative usage", {}, Usage{-1, -1, -1, -1, -1}, V::None, 0, 0},
        {"rows equal to limit", Budget{0, 100, 0, 0, 0}, Usage{0, 100, 0, 0, 0}, V::None, 0, 0},
        {"rows above limit", Budget{0, 100, 0, 0, 0}, Usage{0, 101, 0, 0, 0}, V::OutputRowsExceeded, 101, 100},
        {"rows before memory", Budget{10, 100, 0, 0, 0}, Usage{11, 101, 0, 0, 0}, V::OutputRowsExceeded, 101, 100},
        {"memory equal to limit", Budget{1024, 0, 0, 0, 0}, Usage{1024, 0, 0, 0, 0}, V::None, 0, 0},
        {"memory above limit", Budget{1024, 0, 0, 0, 0}, Usage{2048, 0, 0, 0, 0}, V::MemoryBytesExceeded, 2048, 1024},
        {"memory before runtime", Budget{1024, 0, 5, 0, 0}, Usage{2048, 0, 6, 0, 0}, V::MemoryBytesExceeded, 2048, 1024},
        {"runtime equal to limit", Budget{0, 0, 5, 0, 0}, Usage{0, 0, 5, 0, 0}, V::None, 0, 0},
        {"runtime above limit", Budget{0, 0, 5, 0, 0}, Usage{0, 0, 6, 0, 0}, V::RuntimeExceeded, 6, 5},
        {"runtime before area", Budget{0, 0, 5, 0, 1}, Usage{0, 0, 6, 0, 2}, V::RuntimeExceeded, 6, 5},
        {"area equal to limit", Budget{0, 0, 0, 0, 2.5}, Usage{0, 0, 0, 0, 2.5}, V::None, 0, 0},
        {"area above limit", Budget{0, 0, 0, 0, 2.5}, Usage{0, 0, 0, 0, 3}, V::SpatialAreaExceeded, 3, 2.5},
        {"area before network", Budget{0, 0, 0, 10, 2.5}, Usage{0, 0, 0, 11, 3}, V::SpatialAreaExceeded, 3, 2.5},
        {"network equal to limit", Budget{0, 0, 0, 10, 0}, Usage{0, 0, 0, 10, 0}, V::None, 0, 0},
        {"network above limit", Budget{0, 0, 0, 10, 0}, Usage{0, 0, 0, 11, 0}, V::NetworkBytesExceeded, 11, 10},
        {"NaN area limit never denies", Budget{0, 0, 0, 0, NaN}, Usage{0, 0, 0, 0, 1e300}, V::None, 0, 0},
        {"NaN area usage never denies", Budget{0, 0, 0, 0, 1}, Usage{0, 0, 0, 0, NaN}, V::None, 0, 0},
        {"positive area usage without area limit", Budget{0, 0, 0, 0, 0}, Usage{0, 0, 0, 0, 5}, V::None, 0, 0},
        {"invalid budget wins over exceeded rows", Budget{0, 100, -1, 0, 0}, Usage{0, 101, 0, 0, 0},
         V::InvalidBudget, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OperationResourcePolicyDecision decision =
            OperationResourcePolicy::evaluate(c.budget, c.usage, QStringLiteral("Test"), QStringLiteral("op-1"));
        EXPECT_EQ(decision.allowed, c.violation == V::None);
        EXPECT_EQ(decision.violation, c.violation);
        EXPECT_EQ(decision.observed, c.observed);
        EXPECT_EQ(decision.limit, c.limit);
        EXPECT_EQ(decision.component, QStringLiteral("Test"));
        EXPECT_EQ(decision.operationId, QStringLiteral("op-1"));
        const QString expectedCode = c.violation == V::None
                                         ? QStringLiteral("resource_policy.allowed")
                                         : QStringLiteral("resource_policy.") + operationResourceViolationName(c.violation);
        EXPECT_EQ(decision.code, expectedCode);
    }
}

TEST(OperationResourcePolicy, AllowingDecisionTextAndDetails)
{
    const OperationResourcePolicyDecision decision = OperationResourcePolicy::evaluate(
        OperationResourceBudget(), OperationResourceUsage(), QStringLiteral("Vantrel.Analysis"), QStringLiteral("job-7"));
    EXPECT_EQ(decision.message, QStringLiteral("Resource policy accepted the operation."));
    const QMap<QString, QVariant> expected = {
        {QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
        {QStringLiteral("decision"), QStringLiteral("allow")},
        {QStringLiteral("code"), QStringLiteral("resource_policy.allowed")},
        {QStringLiteral("component"), QStringLiteral("Vantrel.Analysis")},
        {QStringLiteral("operationId"), QStringLiteral("job-7")},
    };
    EXPECT_EQ(decision.details, expected);
}

TEST(OperationResourcePolicy, DenyingDecisionTextAndDetails)
{
    const OperationResourcePolicyDecision decision =
        OperationResourcePolicy::evaluate(Budget{0, 100, 0, 0, 0}, Usage{0, 101, 0, 0, 0},
                                          QStringLiteral("Vantrel.AI.RasterInference"), QStringLiteral("run"));
    EXPECT_EQ(decision.message, QStringLiteral("Resource policy rejected the operation: "
                                               "resource_policy.output_rows_exceeded (observed=101, limit=100)."));
    EXPECT_EQ(decision.details.size(), 7);
    EXPECT_EQ(decision.details.value(QStringLiteral("schemaVersion")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(decision.details.value(QStringLiteral("decision")).toString(), QStringLiteral("deny"));
    EXPECT_EQ(decision.details.value(QStringLiteral("code")).toString(),
              QStringLiteral("resource_policy.output_rows_exceeded"));
    EXPECT_EQ(decision.details.value(QStringLiteral("component")).toString(),
              QStringLiteral("Vantrel.AI.RasterInference"));
    EXPECT_EQ(decision.details.value(QStringLiteral("operationId")).toString(), QStringLiteral("run"));
    EXPECT_EQ(decision.details.value(QStringLiteral("observed")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(decision.details.value(QStringLiteral("observed")).toDouble(), 101.0);
    EXPECT_EQ(decision.details.value(QStringLiteral("limit")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(decision.details.value(QStringLiteral("limit")).toDouble(), 100.0);
}

TEST(OperationResourcePolicy, AmountsAreWrittenWithSixteenSignificantDigits)
{
    const struct
    {
        double limit;
        double observed;
        const char* text;
    } cases[] = {
        {2.5, 3, "(observed=3, limit=2.5)."},
        {1e19, 1e20, "(observed=1e+20, limit=1e+19)."},
        {0.1, 0.30000000000000004, "(observed=0.3, limit=0.1)."},
        {1, 12345678901234567.0, "(observed=1.234567890123457e+16, limit=1)."},
    };
    for (const auto& c : cases) {
        const OperationResourcePolicyDecision decision =
            OperationResourcePolicy::evaluate(Budget{0, 0, 0, 0, c.limit}, Usage{0, 0, 0, 0, c.observed}, {}, {});
        EXPECT_EQ(decision.message, QStringLiteral("Resource policy rejected the operation: "
                                                   "resource_policy.spatial_area_exceeded ")
                                        + QString::fromUtf8(c.text));
    }
}

TEST(OperationResourcePolicy, InvalidBudgetIsDeniedWithItsValidationErrors)
{
    const OperationResourcePolicyDecision decision =
        OperationResourcePolicy::evaluate(Budget{-1, 0, 0, 0, -0.5}, Usage{0, 0, 0, 0, 0}, {}, {});
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.violation, OperationResourceViolation::InvalidBudget);
    EXPECT_EQ(decision.code, QStringLiteral("resource_policy.invalid_budget"));
    EXPECT_EQ(decision.observed, 0.0);
    EXPECT_EQ(decision.limit, 0.0);
    EXPECT_EQ(decision.message, QStringLiteral("Resource policy rejected the operation: "
                                               "resource_policy.invalid_budget (observed=0, limit=0)."));
    EXPECT_EQ(decision.details.size(), 8);
    const QStringList expected = {QStringLiteral("maximumMemoryBytes cannot be negative"),
                                  QStringLiteral("maximumSpatialArea cannot be negative")};
    EXPECT_EQ(decision.details.value(QStringLiteral("validationErrors")).toStringList(), expected);
}

TEST(OperationResourcePolicy, EnforceThrowsCodeAndMessageForDenials)
{
    try {
        OperationResourcePolicy::enforce(Budget{1024, 0, 0, 0, 0}, Usage{2048, 0, 0, 0, 0}, {}, {});
        FAIL() << "expected a denial";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[resource_policy.memory_bytes_exceeded] Resource policy rejected the operation: "
                  "resource_policy.memory_bytes_exceeded (observed=2048, limit=1024).");
    }
    EXPECT_NO_THROW(OperationResourcePolicy::enforce(Budget{1024, 0, 0, 0, 0}, Usage{1024, 0, 0, 0, 0}, {}, {}));
    EXPECT_THROW(OperationResourcePolicy::enforce(Budget{0, -1, 0, 0, 0}, {}, {}, {}), std::runtime_error);
}
