#include "viewer3d/analyses/SolidRelationQuery.h"

#include "viewer3d/analyses/SolidPairWorker.h"
#include "viewer3d/analyses/SolidPointWorker.h"
#include "viewer3d/analyses/SolidSnapshot.h"
#include "viewer3d/geometry/Geometry3DValidation.h"

#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

// A point's location read as the relation of the solid and the point, in
// the order the caller gave them.
SolidPairRelationResult solidRelationFromPoint(SolidPointLocation location, bool solidFirst)
{
    const bool inside = location == SolidPointLocation::Inside;
    const bool outside = location == SolidPointLocation::Outside;
    SolidPairRelationResult relation;
    relation.contains = solidFirst && inside;
    relation.within = !solidFirst && inside;
    relation.equals = false;
    relation.intersects = !outside;
    relation.disjoint = outside;
    relation.touches = location == SolidPointLocation::Boundary;
    relation.overlaps = false;
    if (!outside)
        relation.intersectionDimension = 0;
    return relation;
}

} // namespace

// Destruction order matters: the point worker goes first, then the pair
// worker (members are destroyed in reverse order).
class SolidRelationQuery::Private final : public QObject {
public:
    SolidPairWorker pairWorker;
    SolidPointWorker pointWorker;
    BooleanJobState state = BooleanJobState::Idle;
    std::optional<SolidPairRelationResult> result;
};

SolidRelationQuery::SolidRelationQuery(QObject* parent) : QObject(parent), d(new Private) {}

SolidRelationQuery::~SolidRelationQuery()
{
    delete d;
    d = nullptr;
}

bool SolidRelationQuery::supports(Geometry3DKind first, Geometry3DKind second)
{
    const bool firstSolid = first == Geometry3DKind::Solid;
    const bool secondSolid = second == Geometry3DKind::Solid;
    return (firstSolid && (secondSolid || second == Geometry3DKind::Point))
        || (secondSolid && first == Geometry3DKind::Point);
}

void SolidRelationQuery::start(const SolidRelationRuntime& runtime, const Geometry3D& first,
    const Geometry3D& second, std::function<bool()> isCurrent, FinishedCallback onFinished,
    const std::function<void()>& cancel)
{
    if (d->state != BooleanJobState::Idle)
        throw std::logic_error("Solid relation query is one-shot");
    if (!supports(first.kind, second.kind))
        throw std::invalid_argument("Supported solid relations: Solid/Solid, Solid/Point, Point/Solid");
    if (!isCurrent || !onFinished)
        throw std::invalid_argument("Solid relation query requires callbacks");

    Private* const p = d;
    if (first.kind == Geometry3DKind::Solid && second.kind == Geometry3DKind::Solid) {
        SolidPairRequest request;
        request.interpreter = runtime.interpreter;
        request.worker = runtime.pairWorker;
        request.modulePaths = runtime.modulePaths;
        QByteArray a = snapshotSolidGeometry3D(first, cancel);
        QByteArray b = snapshotSolidGeometry3D(second, cancel);
        request.inputs = {std::move(a), std::move(b)};
        request.timeoutMs = runtime.timeoutMs;
        p->state = BooleanJobState::Running;
        p->pairWorker.start(std::move(request), isCurrent,
            [p, finished = std::move(onFinished)](BooleanJobState state, const QString& message) {
                p->result = p->pairWorker.typedResult();
                p->state = state;
                finished(state, message);
            });
        return;
    }

    const bool solidFirst = first.kind == Geometry3DKind::Solid;
    const Geometry3D& solid = solidFirst ? first : second;
    const Geometry3D& point = solidFirst ? second : first;
    validateGeometry3D(point, cancel);
    SolidPointRequest request;
    request.interpreter = runtime.interpreter;
    request.worker = runtime.pointWorker;
    request.modulePaths = runtime.modulePaths;
    request.point = point.positions.front();
    request.solid = snapshotSolidGeometry3D(solid, cancel);
    request.timeoutMs = runtime.timeoutMs;
    p->state = BooleanJobState::Running;
    p->pointWorker.start(std::move(request), isCurrent,
        [p, solidFirst, finished = std::move(onFinished)](BooleanJobState state, const QString& message) {
            if (const std::optional<SolidPointRelationResult> typed = p->pointWorker.typedResult())
                p->result = solidRelationFromPoint(typed->location, solidFirst);
            p->state = state;
            finished(state, message);
        });
}

void SolidRelationQuery::cancel()
{
    d->pairWorker.cancel();
    d->pointWorker.cancel();
}

BooleanJobState SolidRelationQuery::state() const
{
    return d->state;
}

std::optional<SolidPairRelationResult> SolidRelationQuery::result() const
{
    if (d->state != BooleanJobState::Succeeded)
        return std::nullopt;
    return d->result;
}

} // namespace Vantrel3D
