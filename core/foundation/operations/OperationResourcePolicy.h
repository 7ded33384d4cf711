#pragma once

#include "core/foundation/operations/OperationResourceBudget.h"
#include "core/foundation/operations/OperationResourcePolicyDecision.h"
#include "core/foundation/operations/OperationResourceUsage.h"

#include "vantrel.core_export.h"

#include <QString>

#include <stdexcept>

namespace Vantrel::Core::Operations {

struct OperationContext;

// Judges a measured usage against a budget. Pure functions of their arguments.
class VANTREL_CORE_EXPORT OperationResourcePolicy
{
public:
    OperationResourcePolicy() = delete;

    // Limits are tested in the order rows, memory, runtime, area, network; the first
    // one strictly exceeded denies. An invalid budget is a denial too.
    static OperationResourcePolicyDecision evaluate(const OperationResourceBudget& budget,
                                                    const OperationResourceUsage& usage,
                                                    const QString& component,
                                                    const QString& operationId);

    // Throws std::runtime_error "[code] message" for a denial; nothing otherwise.
    static void enforce(const OperationResourceBudget& budget,
                        const OperationResourceUsage& usage,
                        const QString& component,
                        const QString& operationId);

private:
    friend struct OperationContext;
    static std::runtime_error denialError(const OperationResourcePolicyDecision& decision);
};

} // namespace Vantrel::Core::Operations
