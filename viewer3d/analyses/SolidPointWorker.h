#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/BooleanJobState.h"
#include "viewer3d/analyses/SolidPointRequest.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Vantrel3D {

// Classifies one point against one closed solid (inside, on the boundary or
// outside) through a one-shot run of the external geometry worker. Same
// rules as SolidPairWorker: one thread with a Qt event loop, a 20 ms poll,
// onFinished exactly once (perhaps before start returns), Stale once the
// scene is no longer current, and no callback on destruction. A success
// delivers the location text ("inside", "boundary", "outside") as message.
class VANTREL_VIEWER3D_EXPORT SolidPointWorker : public QObject {
public:
    using FinishedCallback = std::function<void(BooleanJobState, QString)>;

    explicit SolidPointWorker(QObject* parent = nullptr);
    ~SolidPointWorker() override;

    // Throws std::logic_error "Point worker is one-shot" when started before;
    // every other outcome reaches onFinished.
    void start(SolidPointRequest request, std::function<bool()> isCurrent, FinishedCallback onFinished);
    // Takes the solid's snapshot and the Point geometry's only position into
    // the request first; a point operand that is no valid Point, the
    // snapshot's refusals and whatever `cancel` throws pass through as
    // exceptions and leave the worker Idle.
    void startGeometry(SolidPointRequest request, const Geometry3D& solid, const Geometry3D& point,
        std::function<bool()> isCurrent, FinishedCallback onFinished, const std::function<void()>& cancel);
    void cancel();
    BooleanJobState state() const;
    // Present only once Succeeded.
    std::optional<SolidPointRelationResult> typedResult() const;

    // The worker's "result.json" for the request's solid and point, verified;
    // returns its "location" text. std::runtime_error "Invalid or mismatched
    // point query result." on any violation.
    static QString readResult(const QByteArray& bytes, const SolidPointRequest& request);

    class Private;

private:
    Private* d;
};

} // namespace Vantrel3D
