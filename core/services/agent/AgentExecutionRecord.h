#pragma once

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace Vantrel::Core::Agent {

// One executed plan in the provenance chain. hash covers every other member of
// toJson(), previousHash included, so a change anywhere breaks the chain.
struct VANTREL_CORE_EXPORT AgentExecutionRecord
{
    std::int64_t sequence = 0; // 1-based position in the store
    QString executionId;
    QString recordedAtUtc;     // ISO 8601 with milliseconds and Z
    QByteArray normalizedPlan; // GisOperationCatalog::serialize, UTF-8
    QMap<QString, QString> inputSha256;
    QMap<QString, QString> componentVersions;
    QMap<QString, QVariant> validationAudit;
    QString outputSha256;
    QJsonArray diagnostics;
    QString previousHash;      // empty for the first record
    QString hash;

    QJsonObject toJson() const;
};

} // namespace Vantrel::Core::Agent
