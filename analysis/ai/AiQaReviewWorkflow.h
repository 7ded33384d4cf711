#pragma once

#include "analysis/ai/AiQaAuditEvent.h"
#include "analysis/ai/AiQaFeature.h"
#include "analysis/ai/AiQaPolicy.h"
#include "vantrel.analysis_export.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Vantrel::Analysis {

// Triages AI features by confidence, lets reviewers decide the pending ones and records every
// step in a hash-chained audit trail. Not synchronised: one thread at a time per workflow.
class VANTREL_ANALYSIS_EXPORT AiQaReviewWorkflow
{
public:
    // Throws std::invalid_argument when the policy is not valid.
    explicit AiQaReviewWorkflow(AiQaPolicy policy = AiQaPolicy());

    // Triages and appends the features in order. Throws std::invalid_argument for a blank actor,
    // a blank or repeated id or a confidence outside 0..1; features before the failing one stay.
    void ingest(const QList<AiQaFeature>& features, const QString& actor);

    // Decide one pending feature. Throw std::out_of_range (unknown id), std::invalid_argument
    // (blank reviewer) or std::logic_error (not pending); a failed decision changes nothing.
    void approve(const QString& featureId, const QString& reviewer, const QString& note);
    void reject(const QString& featureId, const QString& reviewer, const QString& note);
    // Approves every pending feature in ingestion order; nothing (and no check) when none is pending.
    void approvePending(const QString& reviewer, const QString& note);

    QList<AiQaFeature> acceptedFeatures() const;
    QList<AiQaFeature> pendingFeatures() const;
    const QList<AiQaAuditEvent>& auditTrail() const;
    // The hash chain holds, and replaying the trail's ingestions and decisions gives every
    // feature, in order, its current state (and a decided one its reviewer and note): a trail
    // missing events, even its last ones, does not validate.
    bool validateAuditTrail() const;
    QJsonObject snapshot() const;

private:
    void decide(const QString& featureId, AiQaReviewState state, const QString& reviewer, const QString& note);
    int indexOf(const QString& featureId) const;
    bool trailReplaysToFeatures() const;
    void appendAudit(const QString& featureId, const QString& action, const QString& actor, const QString& note);

    AiQaPolicy m_policy;
    QList<AiQaFeature> m_features;
    QList<AiQaAuditEvent> m_auditTrail;
    // Position of each feature id in m_features; ids are unique, so this equals the first match.
    QHash<QString, int> m_index;
};

} // namespace Vantrel::Analysis
