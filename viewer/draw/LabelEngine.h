#pragma once

#include "viewer/draw/LabelCandidate.h"
#include "viewer/draw/LabelCollisionIndex.h"
#include "viewer/draw/LabelObstacle.h"
#include "viewer/draw/LabelResolveStats.h"
#include "viewer/draw/LabelSettings.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Labeling {

// Collects the label candidates and obstacles of one frame or tile and
// resolves them into the labels to draw: no overlaps unless allowed, clear
// of obstacles where possible, equal labels kept apart, higher priorities
// first, and spread evenly under a budget. Screen coordinates throughout.
// No locking: one thread changes it; const members only read.
class VANTREL_VIEWER_EXPORT LabelEngine {
public:
    // Added to an alternative's cost when its box meets an obstacle.
    static constexpr double ObstaclePenalty = 100.0;

    LabelEngine();
    ~LabelEngine();
    LabelEngine(LabelEngine&& other) noexcept;
    LabelEngine& operator=(LabelEngine&& other) noexcept;
    LabelEngine(const LabelEngine&) = delete;
    LabelEngine& operator=(const LabelEngine&) = delete;

    // false, and nothing changes, for an invalid candidate. The stored copy
    // has its priority clamped, the next sequence number and at least one
    // alternative (its own placement when it brought none).
    bool addCandidate(const LabelCandidate& candidate);
    bool addCandidate(const LabelCandidate& candidate, double scale);
    // Completes style, scale range, repeat distance, placement mode, minimum
    // priority and overlap rule from the layer's settings.
    bool addCandidate(const LabelCandidate& candidate, const LabelSettings& settings, double scale);
    // Stored with normalized bounds; no padding is added.
    bool addObstacle(const LabelObstacle& obstacle);
    bool addObstacle(const QRectF& bounds, const QString& layerName, int featureId, double weight);

    int candidateCount() const;
    int obstacleCount() const;
    QList<LabelCandidate> candidates() const;
    QList<LabelCandidate> candidatesByPriority() const;
    QList<LabelCandidate> visibleCandidates(double scale) const;
    QList<LabelCandidate> visibleCandidatesByPriority(double scale) const;
    // An obstacle counts unless it is the candidate's own feature.
    bool intersectsObstacle(const LabelCandidate& candidate, const QRectF& rect) const;

    // The labels to draw, in the order to draw them. padding grows every
    // box on all sides (when above 0); maxLabels below 1 means no budget;
    // stats may be null. Does not change the engine.
    QList<LabelCandidate> resolveCollisions(
        double scale, double padding, int maxLabels, LabelResolveStats* stats) const;

    void clear();

private:
    friend struct LabelEngineTestAccess;

    static bool higherPriorityFirst(const LabelCandidate& a, const LabelCandidate& b);
    static QRectF paddedBounds(const QRectF& rect, double padding);
    static bool violatesRepeatDistance(
        const LabelCandidate& candidate, const QList<LabelCandidate>& accepted);
    static QList<LabelCandidate> spatiallyDistributedOrder(
        const QList<LabelCandidate>& list, int maxLabels);
    static QList<LabelCandidate> selectDistributed(const QList<LabelCandidate>& list, int maxCount);

    QList<LabelCandidate> m_candidates;
    QList<LabelObstacle> m_obstacles;
    LabelCollisionIndex m_obstacleIndex;
    std::int64_t m_nextSequence = 0;
};

} // namespace Vantrel::Viewer::Labeling
