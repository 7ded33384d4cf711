#include "viewer/draw/LabelEngine.h"

#include "viewer/draw/LabelRules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::Labeling {

namespace {

// The candidate's current placement as an alternative.
LabelPlacementAlternative currentPlacement(const LabelCandidate& candidate)
{
    LabelPlacementAlternative alternative;
    alternative.position = candidate.position;
    alternative.anchor = candidate.anchor;
    alternative.bounds = candidate.bounds;
    alternative.path = candidate.path;
    alternative.rotationDegrees = candidate.rotationDegrees;
    alternative.cost = candidate.placementCost;
    alternative.index = candidate.alternativeIndex;
    return alternative;
}

// A count from a double, clamped before the conversion: NaN gives low.
int clampedCount(double value, int low, int high)
{
    if (!(value >= low))
        return low;
    if (value >= high)
        return high;
    return static_cast<int>(value);
}

// floor((centre - origin) / extent * count) clamped into the grid. The
// clamp runs in double: boxes of huge extent give NaN or infinite values
// that must not reach an int conversion (they land in cell 0).
int gridCell(double centre, double origin, double extent, int count)
{
    const double cell = std::floor((centre - origin) / extent * count);
    if (!(cell > 0.0))
        return 0;
    if (cell >= count - 1)
        return count - 1;
    return static_cast<int>(cell);
}

// The union of the valid member bounds of [begin, end).
QRectF validBoundsUnion(const QList<LabelCandidate>& list, qsizetype begin, qsizetype end)
{
    QRectF bounds;
    for (qsizetype i = begin; i < end; ++i) {
        const QRectF member = list.at(i).bounds.normalized();
        if (member.isValid())
            bounds = LabelRules::unitedBounds(bounds, member);
    }
    return bounds;
}

bool hasArea(const QRectF& bounds)
{
    return bounds.isValid() && bounds.width() > 0.0 && bounds.height() > 0.0;
}

double clampedAspect(const QRectF& bounds)
{
    return std::clamp(bounds.width() / bounds.height(), 0.5, 2.0);
}

// The members of [begin, end) bucketed by the grid cell of their centre and
// taken pass by pass: pass r appends the r-th member of every occupied cell
// in cell number order, up to limit members. Sorting by (rank in cell,
// cell) gives the same order without walking empty cells on every pass.
QList<LabelCandidate> interleaveByCell(const QList<LabelCandidate>& list, qsizetype begin,
    qsizetype end, const QRectF& bounds, int columns, int rows, qsizetype limit)
{
    struct Pick {
        qsizetype rank;
        qint64 cell;
        qsizetype member;
    };
    std::vector<qsizetype> cellFill(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    std::vector<Pick> picks;
    picks.reserve(static_cast<std::size_t>(end - begin));
    for (qsizetype i = begin; i < end; ++i) {
        const QPointF centre = list.at(i).bounds.normalized().center();
        const int column = gridCell(centre.x(), bounds.left(), bounds.width(), columns);
        const int row = gridCell(centre.y(), bounds.top(), bounds.height(), rows);
        const qint64 cell = static_cast<qint64>(row) * columns + column;
        picks.push_back({cellFill[static_cast<std::size_t>(cell)]++, cell, i});
    }
    std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.cell < b.cell;
    });
    const qsizetype count = std::min<qsizetype>(limit, static_cast<qsizetype>(picks.size()));
    QList<LabelCandidate> result;
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(list.at(picks[static_cast<std::size_t>(i)].member));
    return result;
}

// Alternatives are tried by cost, then by index; a NaN cost is never lower.
bool cheaperAlternative(const LabelPlacementAlternative& a, const LabelPlacementAlternative& b)
{
    if (a.cost < b.cost)
        return true;
    if (b.cost < a.cost)
        return false;
    return a.index < b.index;
}

// The repeat rule for the candidate's label placed at anchor: equal text of
// the same owner closer than the candidate's repeat distance.
bool repeatClash(const LabelCandidate& candidate, const QPointF& anchor, const QList<LabelCandidate>& accepted)
{
    if (!(candidate.repeatDistance > 0.0) || candidate.text.isEmpty())
        return false;
    const double limit = candidate.repeatDistance * candidate.repeatDistance;
    return std::any_of(accepted.cbegin(), accepted.cend(), [&candidate, &anchor, limit](const LabelCandidate& label) {
        if (label.text != candidate.text || label.layerName != candidate.layerName)
            return false;
        const double dx = label.anchor.x() - anchor.x();
        const double dy = label.anchor.y() - anchor.y();
        return dx * dx + dy * dy < limit;
    });
}

std::int32_t counterOf(qsizetype size)
{
    return static_cast<std::int32_t>(std::min<qsizetype>(size, INT_MAX));
}

} // namespace

LabelEngine::LabelEngine() = default;
LabelEngine::~LabelEngine() = default;

LabelEngine::LabelEngine(LabelEngine&& other) noexcept
    : m_candidates(std::move(other.m_candidates))
    , m_obstacles(std::move(other.m_obstacles))
    , m_obstacleIndex(std::move(other.m_obstacleIndex))
    , m_nextSequence(std::exchange(other.m_nextSequence, 0))
{
}

LabelEngine& LabelEngine::operator=(LabelEngine&& other) noexcept
{
    if (this != &other) {
        m_candidates = std::move(other.m_candidates);
        m_obstacles = std::move(other.m_obstacles);
        m_obstacleIndex = std::move(other.m_obstacleIndex);
        m_nextSequence = std::exchange(other.m_nextSequence, 0);
    }
    return *this;
}

bool LabelEngine::addCandidate(const LabelCandidate& candidate)
{
    if (!candidate.isValid())
        return false;
    LabelCandidate stored = candidate;
    stored.priority
        = std::clamp(stored.priority, LabelSettings::MinimumPriority, LabelSettings::MaximumPriority);
    stored.sequence = m_nextSequence++;
    if (!stored.hasPlacementAlternatives())
        stored.addPlacementAlternative(currentPlacement(stored));
    m_candidates.append(std::move(stored));
    return true;
}

bool LabelEngine::addCandidate(const LabelCandidate& candidate, double scale)
{
    return candidate.isVisibleAtScale(scale) && addCandidate(candidate);
}

bool LabelEngine::addCandidate(
    const LabelCandidate& candidate, const LabelSettings& settings, double scale)
{
    if (!settings.isVisibleAtScale(scale))
        return false;
    LabelCandidate styled = candidate;
    styled.priority = std::max(styled.priority, settings.priority());
    styled.minimumScale = settings.minimumScale();
    styled.maximumScale = settings.maximumScale();
    styled.repeatDistance = settings.repeatDistance();
    styled.placementMode = settings.placementMode();
    styled.font = settings.font();
    styled.color = settings.color();
    styled.haloEnabled = settings.haloEnabled();
    styled.haloColor = settings.haloColor();
    styled.haloWidth = settings.haloWidth();
    styled.allowOverlap = settings.showAllLabels() || !settings.avoidLabelOverlap();
    return styled.isVisibleAtScale(scale) && addCandidate(styled);
}

bool LabelEngine::addObstacle(const LabelObstacle& obstacle)
{
    if (!obstacle.isValid())
        return false;
    LabelObstacle stored = obstacle;
    stored.bounds = obstacle.bounds.normalized();
    const int id = static_cast<int>(m_obstacles.size());
    m_obstacleIndex.insert(stored.bounds, id);
    m_obstacles.append(std::move(stored));
    return true;
}

bool LabelEngine::addObstacle(
    const QRectF& bounds, const QString& layerName, int featureId, double weight)
{
    LabelObstacle obstacle;
    obstacle.bounds = bounds;
    obstacle.layerName = layerName;
    obstacle.featureId = featureId;
    obstacle.weight = weight;
    return addObstacle(obstacle);
}

int LabelEngine::candidateCount() const
{
    return static_cast<int>(m_candidates.size());
}

int LabelEngine::obstacleCount() const
{
    return static_cast<int>(m_obstacles.size());
}

QList<LabelCandidate> LabelEngine::candidates() const
{
    return m_candidates;
}

QList<LabelCandidate> LabelEngine::candidatesByPriority() const
{
    QList<LabelCandidate> sorted = m_candidates;
    std::stable_sort(sorted.begin(), sorted.end(), higherPriorityFirst);
    return sorted;
}

QList<LabelCandidate> LabelEngine::visibleCandidates(double scale) const
{
    QList<LabelCandidate> visible;
    for (const LabelCandidate& candidate : m_candidates) {
        if (candidate.isVisibleAtScale(scale))
            visible.append(candidate);
    }
    return visible;
}

QList<LabelCandidate> LabelEngine::visibleCandidatesByPriority(double scale) const
{
    QList<LabelCandidate> sorted = visibleCandidates(scale);
    std::stable_sort(sorted.begin(), sorted.end(), higherPriorityFirst);
    return sorted;
}

bool LabelEngine::intersectsObstacle(const LabelCandidate& candidate, const QRectF& rect) const
{
    if (m_obstacleIndex.isEmpty())
        return false;
    const QList<int> ids = m_obstacleIndex.search(rect);
    for (const int id : ids) {
        if (id < 0 || id >= m_obstacles.size())
            continue;
        const LabelObstacle& obstacle = m_obstacles.at(id);
        const bool ownFeature
            = obstacle.layerName == candidate.layerName && obstacle.featureId == candidate.featureId;
        if (obstacle.weight > 0.0 && !ownFeature)
            return true;
    }
    return false;
}

QList<LabelCandidate> LabelEngine::resolveCollisions(
    double scale, double padding, int maxLabels, LabelResolveStats* stats) const
{
    LabelResolveStats counters;
    const auto finish = [stats, &counters](QList<LabelCandidate> result) {
        if (stats)
            *stats = counters;
        return result;
    };

    const QList<LabelCandidate> visible = visibleCandidatesByPriority(scale);
    counters.visible = counterOf(visible.size());

    const bool allOverlap = std::all_of(visible.cbegin(), visible.cend(),
        [](const LabelCandidate& candidate) { return candidate.allowOverlap; });
    if (!visible.isEmpty() && allOverlap) {
        const std::int32_t size = counterOf(visible.size());
        counters.ordered = counters.alternativesTested = counters.accepted = counters.drawn
            = counters.overlapAccepted = size;
        return finish(visible);
    }

    const QList<LabelCandidate> ordered = spatiallyDistributedOrder(visible, maxLabels);
    counters.ordered = counterOf(ordered.size());

    QList<LabelCandidate> accepted;
    LabelCollisionIndex placed;
    for (const LabelCandidate& candidate : ordered) {
        QList<LabelPlacementAlternative> alternatives = candidate.alternatives;
        if (alternatives.isEmpty())
            alternatives.append(currentPlacement(candidate));
        std::stable_sort(alternatives.begin(), alternatives.end(), cheaperAlternative);

        bool found = false;
        double bestCost = std::numeric_limits<double>::infinity();
        LabelCandidate best;
        QRectF bestBox;
        for (const LabelPlacementAlternative& alternative : std::as_const(alternatives)) {
            if (!alternative.isValid())
                continue;
            ++counters.alternativesTested;
            // The placed copy differs from the candidate only in its placement,
            // so the tests read the alternative directly and the copy is made
            // only for a new best.
            const QRectF box = paddedBounds(alternative.bounds, padding);
            const bool mayOverlap = candidate.allowOverlap;
            if (!mayOverlap) {
                if (repeatClash(candidate, alternative.anchor, accepted)) {
                    ++counters.repeatRejected;
                    continue;
                }
                if (placed.intersects(box)) {
                    ++counters.collisionRejected;
                    continue;
                }
            }
            double cost = alternative.cost;
            bool penalized = false;
            if (!mayOverlap && intersectsObstacle(candidate, box)) {
                cost += ObstaclePenalty;
                ++counters.obstaclePenalized;
                penalized = true;
            }
            const bool stop = mayOverlap || !penalized;
            if (!found || cost < bestCost) {
                best = candidate.withPlacementAlternative(alternative, alternative.index);
                bestBox = box;
                bestCost = cost;
                found = true;
            }
            // A penalized placement keeps looking: a later one may be free.
            if (stop)
                break;
        }

        if (!found) {
            ++counters.placementRejected;
            continue;
        }
        if (best.allowOverlap)
            ++counters.overlapAccepted;
        else
            placed.insert(bestBox, static_cast<int>(accepted.size()));
        accepted.append(std::move(best));
        counters.accepted = counterOf(accepted.size());
    }

    QList<LabelCandidate> normal;
    QList<LabelCandidate> overlapping;
    for (LabelCandidate& label : accepted)
        (label.allowOverlap ? overlapping : normal).append(std::move(label));

    QList<LabelCandidate> result = selectDistributed(normal, maxLabels);
    if (!overlapping.isEmpty()) {
        if (maxLabels < 1) {
            result.append(overlapping);
        } else {
            const qsizetype remaining = maxLabels - result.size();
            if (remaining >= 1)
                result.append(selectDistributed(overlapping, static_cast<int>(remaining)));
        }
    }
    counters.drawn = counterOf(result.size());
    return finish(std::move(result));
}

void LabelEngine::clear()
{
    m_candidates.clear();
    m_obstacles.clear();
    m_obstacleIndex.clear();
    m_nextSequence = 0;
}

bool LabelEngine::higherPriorityFirst(const LabelCandidate& a, const LabelCandidate& b)
{
    if (a.priority != b.priority)
        return a.priority > b.priority;
    if (a.placementCost < b.placementCost)
        return true;
    if (b.placementCost < a.placementCost)
        return false;
    return a.sequence < b.sequence;
}

QRectF LabelEngine::paddedBounds(const QRectF& rect, double padding)
{
    const QRectF normalized = rect.normalized();
    return padding > 0.0 ? normalized.adjusted(-padding, -padding, padding, padding) : normalized;
}

bool LabelEngine::violatesRepeatDistance(
    const LabelCandidate& candidate, const QList<LabelCandidate>& accepted)
{
    return repeatClash(candidate, candidate.anchor, accepted);
}

QList<LabelCandidate> LabelEngine::spatiallyDistributedOrder(
    const QList<LabelCandidate>& list, int maxLabels)
{
    if (list.size() <= 2)
        return list;
    QList<LabelCandidate> result;
    result.reserve(list.size());
    for (qsizetype begin = 0; begin < list.size();) {
        qsizetype end = begin + 1;
        while (end < list.size() && list.at(end).priority == list.at(begin).priority)
            ++end;
        const QRectF group = validBoundsUnion(list, begin, end);
        const qsizetype runSize = end - begin;
        if (!hasArea(group)) {
            for (qsizetype i = begin; i < end; ++i)
                result.append(list.at(i));
        } else {
            const double n = maxLabels > 0 && maxLabels < runSize ? maxLabels : double(runSize);
            const int columns = clampedCount(std::ceil(std::sqrt(n * clampedAspect(group))), 1, 32);
            const int rows = clampedCount(std::ceil(n / columns), 1, 32);
            result.append(interleaveByCell(list, begin, end, group, columns, rows, runSize));
        }
        begin = end;
    }
    return result;
}

QList<LabelCandidate> LabelEngine::selectDistributed(const QList<LabelCandidate>& list, int maxCount)
{
    if (maxCount < 1 || maxCount >= list.size())
        return list;
    const QRectF bounds = validBoundsUnion(list, 0, list.size());
    if (!hasArea(bounds))
        return list.mid(0, maxCount);
    const double n = maxCount;
    const int columns = clampedCount(std::ceil(std::sqrt(n * clampedAspect(bounds))), 1, INT_MAX);
    const int rows = clampedCount(std::ceil(n / columns), 1, INT_MAX);
    return interleaveByCell(list, 0, list.size(), bounds, columns, rows, maxCount);
}

} // namespace Vantrel::Viewer::Labeling
