#include "analysis/ai/AiQaReviewWorkflow.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel::Analysis {

namespace {

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Room for `extra` more items at once: one allocation per call instead of a run of regrowths, while
// many small calls still grow geometrically.
template <typename Container>
void reserveFor(Container& container, qsizetype extra)
{
    const qsizetype needed = container.size() + extra;
    if (needed > container.capacity())
        container.reserve(qMax(needed, container.capacity() * 2));
}

// The current UTC time as ISO 8601 with milliseconds, formatted once per millisecond: a large
// ingestion records many events within one.
QString utcTimestamp()
{
    thread_local qint64 lastMsecs = std::numeric_limits<qint64>::min();
    thread_local QString lastText;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != lastMsecs) {
        lastText = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODateWithMs);
        lastMsecs = now;
    }
    return lastText;
}

QString confidenceNote(double confidence)
{
    return QStringLiteral("confidence=") + QString::number(confidence, 'f', 6);
}

// The state an ingestion event records, if the action is one.
std::optional<AiQaReviewState> ingestedState(const QString& action)
{
    if (action == QLatin1String("auto-accepted"))
        return AiQaReviewState::AutoAccepted;
    if (action == QLatin1String("pending-review"))
        return AiQaReviewState::PendingReview;
    if (action == QLatin1String("rejected-by-threshold"))
        return AiQaReviewState::RejectedByThreshold;
    return std::nullopt;
}

// The state a decision event records, if the action is one.
std::optional<AiQaReviewState> decidedState(const QString& action)
{
    if (action == QLatin1String("approved"))
        return AiQaReviewState::Approved;
    if (action == QLatin1String("rejected"))
        return AiQaReviewState::Rejected;
    return std::nullopt;
}

bool isAccepted(AiQaReviewState state)
{
    return state == AiQaReviewState::AutoAccepted || state == AiQaReviewState::Approved;
}

QJsonObject featureToJson(const AiQaFeature& feature)
{
    QJsonObject object;
    object.insert(QStringLiteral("featureId"), feature.featureId);
    object.insert(QStringLiteral("confidence"), feature.confidence);
    object.insert(QStringLiteral("geometryWkbHex"), feature.geometryWkbHex);
    object.insert(QStringLiteral("provenanceSha256"), feature.provenanceSha256);
    object.insert(QStringLiteral("state"), aiQaReviewStateName(feature.state));
    object.insert(QStringLiteral("reviewer"), feature.reviewer);
    object.insert(QStringLiteral("reviewNote"), feature.reviewNote);
    return object;
}

} // namespace

AiQaReviewWorkflow::AiQaReviewWorkflow(AiQaPolicy policy)
    : m_policy(policy)
{
    if (!m_policy.isValid())
        throw std::invalid_argument("AI QA confidence thresholds are invalid.");
}

void AiQaReviewWorkflow::ingest(const QList<AiQaFeature>& features, const QString& actor)
{
    if (isBlank(actor))
        throw std::invalid_argument("AI QA ingest actor is required.");
    reserveFor(m_features, features.size());
    reserveFor(m_auditTrail, features.size());
    reserveFor(m_index, features.size());
    for (const AiQaFeature& input : features) {
        if (isBlank(input.featureId) || indexOf(input.featureId) >= 0)
            throw std::invalid_argument("AI QA feature IDs must be unique and non-empty.");
        if (!std::isfinite(input.confidence) || input.confidence < 0.0 || input.confidence > 1.0)
            throw std::invalid_argument("AI QA confidence must be between zero and one.");
        AiQaFeature feature = input;
        if (feature.confidence >= m_policy.autoAcceptThreshold)
            feature.state = AiQaReviewState::AutoAccepted;
        else if (feature.confidence >= m_policy.reviewThreshold)
            feature.state = AiQaReviewState::PendingReview;
        else
            feature.state = AiQaReviewState::RejectedByThreshold;
        const QString featureId = feature.featureId;
        const QString action = aiQaReviewStateName(feature.state);
        const QString note = confidenceNote(feature.confidence);
        m_features.append(std::move(feature));
        m_index.insert(featureId, static_cast<int>(m_features.size() - 1));
        appendAudit(featureId, action, actor, note);
    }
}

void AiQaReviewWorkflow::approve(const QString& featureId, const QString& reviewer, const QString& note)
{
    decide(featureId, AiQaReviewState::Approved, reviewer, note);
}

void AiQaReviewWorkflow::reject(const QString& featureId, const QString& reviewer, const QString& note)
{
    decide(featureId, AiQaReviewState::Rejected, reviewer, note);
}

void AiQaReviewWorkflow::approvePending(const QString& reviewer, const QString& note)
{
    QStringList pending;
    for (const AiQaFeature& feature : std::as_const(m_features)) {
        if (feature.state == AiQaReviewState::PendingReview)
            pending.append(feature.featureId);
    }
    for (const QString& featureId : std::as_const(pending))
        decide(featureId, AiQaReviewState::Approved, reviewer, note);
}

QList<AiQaFeature> AiQaReviewWorkflow::acceptedFeatures() const
{
    QList<AiQaFeature> accepted;
    for (const AiQaFeature& feature : m_features) {
        if (isAccepted(feature.state))
            accepted.append(feature);
    }
    return accepted;
}

QList<AiQaFeature> AiQaReviewWorkflow::pendingFeatures() const
{
    QList<AiQaFeature> pending;
    for (const AiQaFeature& feature : m_features) {
        if (feature.state == AiQaReviewState::PendingReview)
            pending.append(feature);
    }
    return pending;
}

const QList<AiQaAuditEvent>& AiQaReviewWorkflow::auditTrail() const
{
    return m_auditTrail;
}

bool AiQaReviewWorkflow::validateAuditTrail() const
{
    // The chain alone has no anchor at its head: a trail cut short after any
    // event is still a valid chain. Replaying it against the features closes that.
    return AiQaAuditChain::isValid(m_auditTrail) && trailReplaysToFeatures();
}

bool AiQaReviewWorkflow::trailReplaysToFeatures() const
{
    const auto count = static_cast<std::size_t>(m_features.size());
    // Per feature, in ingestion order: the state the trail has given it so far, and the
    // decision event that set its reviewer, if any.
    std::vector<AiQaReviewState> states;
    std::vector<const AiQaAuditEvent*> decisions(count, nullptr);
    states.reserve(count);
    for (const AiQaAuditEvent& event : m_auditTrail) {
        if (const auto ingested = ingestedState(event.action)) {
            // Ingestions come in the features' order, each with its confidence.
            if (states.size() >= count)
                return false;
            const AiQaFeature& feature = m_features.at(static_cast<qsizetype>(states.size()));
            if (event.featureId != feature.featureId || event.note != confidenceNote(feature.confidence))
                return false;
            states.push_back(*ingested);
        } else if (const auto decided = decidedState(event.action)) {
            // A decision concerns a feature already ingested and still pending.
            const int index = indexOf(event.featureId);
            if (index < 0 || static_cast<std::size_t>(index) >= states.size()
                || states[static_cast<std::size_t>(index)] != AiQaReviewState::PendingReview)
                return false;
            states[static_cast<std::size_t>(index)] = *decided;
            decisions[static_cast<std::size_t>(index)] = &event;
        } else {
            return false;
        }
    }
    if (states.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const AiQaFeature& feature = m_features.at(static_cast<qsizetype>(i));
        if (states[i] != feature.state)
            return false;
        if (decisions[i] && (decisions[i]->actor != feature.reviewer || decisions[i]->note != feature.reviewNote))
            return false;
    }
    return true;
}

QJsonObject AiQaReviewWorkflow::snapshot() const
{
    qint64 accepted = 0;
    qint64 pending = 0;
    QJsonArray features;
    for (const AiQaFeature& feature : m_features) {
        if (isAccepted(feature.state))
            ++accepted;
        else if (feature.state == AiQaReviewState::PendingReview)
            ++pending;
        features.append(featureToJson(feature));
    }
    QJsonArray trail;
    for (const AiQaAuditEvent& event : m_auditTrail)
        trail.append(event.toJson());

    const qint64 total = m_features.size();
    QJsonObject snapshot;
    snapshot.insert(QStringLiteral("policy"),
                    QJsonObject{{QStringLiteral("autoAcceptThreshold"), m_policy.autoAcceptThreshold},
                                {QStringLiteral("reviewThreshold"), m_policy.reviewThreshold}});
    snapshot.insert(QStringLiteral("counts"), QJsonObject{{QStringLiteral("total"), total},
                                                          {QStringLiteral("accepted"), accepted},
                                                          {QStringLiteral("pending"), pending},
                                                          {QStringLiteral("rejected"), total - accepted - pending}});
    snapshot.insert(QStringLiteral("features"), features);
    snapshot.insert(QStringLiteral("auditTrail"), trail);
    snapshot.insert(QStringLiteral("auditValid"), validateAuditTrail());
    return snapshot;
}

void AiQaReviewWorkflow::decide(const QString& featureId, AiQaReviewState state, const QString& reviewer,
                                const QString& note)
{
    const int index = indexOf(featureId);
    if (index < 0)
        throw std::out_of_range("AI QA feature does not exist.");
    if (isBlank(reviewer))
        throw std::invalid_argument("AI QA reviewer is required.");
    if (m_features.at(index).state != AiQaReviewState::PendingReview)
        throw std::logic_error("Only pending AI QA features can be reviewed.");
    // The event is built first: if it cannot be recorded, the feature keeps its state.
    AiQaFeature& feature = m_features[index];
    appendAudit(featureId, aiQaReviewStateName(state), reviewer, note);
    feature.state = state;
    feature.reviewer = reviewer;
    feature.reviewNote = note;
}

int AiQaReviewWorkflow::indexOf(const QString& featureId) const
{
    return m_index.value(featureId, -1);
}

void AiQaReviewWorkflow::appendAudit(const QString& featureId, const QString& action, const QString& actor,
                                     const QString& note)
{
    AiQaAuditEvent event;
    event.sequence = static_cast<std::int64_t>(m_auditTrail.size()) + 1;
    event.recordedAtUtc = utcTimestamp();
    event.featureId = featureId;
    event.action = action;
    event.actor = actor;
    event.note = note;
    event.previousHash = m_auditTrail.isEmpty() ? QString() : m_auditTrail.constLast().hash;
    event.hash = AiQaAuditChain::eventHash(event);
    m_auditTrail.append(std::move(event));
}

} // namespace Vantrel::Analysis
