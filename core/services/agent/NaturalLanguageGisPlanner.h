#pragma once

#include "core/services/agent/GisExecutionOutcome.h"
#include "core/services/agent/GisOperationPlan.h"
#include "core/services/agent/GisOperationValidationContext.h"
#include "core/services/agent/NaturalLanguagePlanResult.h"

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

namespace Vantrel::Core::Agent {

class AgentExecutionProvenanceStore;

// Stands between a language model and the engine: the model only proposes text,
// which is normalised and validated; only an allowed plan reaches the host's
// executor, and a successful run is recorded in the store when there is one.
class VANTREL_CORE_EXPORT NaturalLanguageGisPlanner
{
public:
    using ProposalProvider =
        std::function<QByteArray(const QString& systemContract, const QString& userIntent,
                                 const QString& providerContext)>;
    using Executor = std::function<GisExecutionOutcome(const GisOperationPlan& plan)>;

    // The store is not owned and must outlive the planner's use; null records nothing.
    explicit NaturalLanguageGisPlanner(AgentExecutionProvenanceStore* provenanceStore = nullptr);

    // The instruction followed by the catalogue schema.
    static QString systemContract();

    // Never throws for bad input; the provider and the executor run on the calling thread.
    NaturalLanguagePlanResult run(const QString& executionId, const QString& userIntent,
                                  const QString& providerContext, const ProposalProvider& proposalProvider,
                                  const GisOperationValidationContext& context, const Executor& executor,
                                  const QMap<QString, QString>& inputSha256,
                                  const QMap<QString, QString>& componentVersions) const;

private:
    AgentExecutionProvenanceStore* m_provenanceStore = nullptr;
};

} // namespace Vantrel::Core::Agent
