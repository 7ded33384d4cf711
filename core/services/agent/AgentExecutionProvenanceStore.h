#pragma once

#include "core/services/agent/AgentExecutionRecord.h"
#include "core/services/agent/AgentReplayVerification.h"
#include "core/services/agent/GisOperationPlan.h"
#include "core/services/agent/GisOperationValidationDecision.h"

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>

namespace Vantrel::Core::Agent {

// Append-only, hash-chained record of executed plans, kept in memory. No lock:
// callers serialise appends, exports and verifications on one store.
class VANTREL_CORE_EXPORT AgentExecutionProvenanceStore
{
public:
    // Checks, builds, appends and returns the new record (valid until the store
    // changes). Throws std::invalid_argument and then leaves the store unchanged.
    const AgentExecutionRecord& append(const QString& executionId, const GisOperationPlan& plan,
                                       const QMap<QString, QString>& inputSha256,
                                       const QMap<QString, QString>& componentVersions,
                                       const GisOperationValidationDecision& decision, const QString& outputSha256,
                                       const QJsonArray& diagnostics);

    // The checks of append that do not need the output: identifier present and
    // unused, decision allowed, input hashes well formed. Throws like append, so
    // that a caller can refuse before running anything.
    void checkAppend(const QString& executionId, const GisOperationValidationDecision& decision,
                     const QMap<QString, QString>& inputSha256) const;

    const QList<AgentExecutionRecord>& records() const;

    // Compact {"records":[...],"schemaVersion":1}.
    QByteArray exportJson() const;

    // Reads an exported store and verifies its chain; throws std::invalid_argument.
    static AgentExecutionProvenanceStore importJson(const QByteArray& json);

    bool validateChain() const;

    AgentReplayVerification verifyReplay(const QString& executionId, const QMap<QString, QString>& inputSha256,
                                         const QMap<QString, QString>& componentVersions,
                                         const QString& outputSha256) const;

private:
    QList<AgentExecutionRecord> m_records;
};

} // namespace Vantrel::Core::Agent
