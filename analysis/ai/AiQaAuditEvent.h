#pragma once

#include "vantrel.analysis_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Analysis {

// One link of the review audit trail: hash is the SHA-256 of the event's canonical text, which
// includes previousHash, so changing any earlier event breaks every later link.
struct VANTREL_ANALYSIS_EXPORT AiQaAuditEvent {
    std::int64_t sequence = 0;
    QString recordedAtUtc;
    QString featureId;
    QString action;
    QString actor;
    QString note;
    QString previousHash;
    QString hash;

    QJsonObject toJson() const;
};

namespace AiQaAuditChain {

// Compact JSON (UTF-8, keys sorted, no white space) of the seven hashed members: every field but hash.
VANTREL_ANALYSIS_EXPORT QByteArray canonicalText(const AiQaAuditEvent& event);

// Lower-case hexadecimal SHA-256 of canonicalText.
VANTREL_ANALYSIS_EXPORT QString eventHash(const AiQaAuditEvent& event);

// Sequences 1, 2, ..., each previousHash the hash before it (empty first) and each hash
// recomputed from its own fields. Used by the workflow; exported so tests can feed it altered trails.
VANTREL_ANALYSIS_EXPORT bool isValid(const QList<AiQaAuditEvent>& trail);

} // namespace AiQaAuditChain

} // namespace Vantrel::Analysis
