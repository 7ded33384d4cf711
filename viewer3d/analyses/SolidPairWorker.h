#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/BooleanJobState.h"
#include "viewer3d/analyses/SolidPairRelationResult.h"
#include "viewer3d/analyses/SolidPairRequest.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Vantrel3D {

// Answers one solid/solid relation through a one-shot run of the external
// geometry worker. Lives on a thread with a Qt event loop and never blocks
// it: the process is polled every 20 ms and onFinished is called exactly
// once, perhaps before start returns. A query whose scene is no longer
// current (isCurrent false) ends Stale instead of answering. Destroying a
// running worker kills the process and calls nothing.
class VANTREL_VIEWER3D_EXPORT SolidPairWorker : public QObject {
public:
    using FinishedCallback = std::function<void(BooleanJobState, QString)>;

    explicit SolidPairWorker(QObject* parent = nullptr);
    ~SolidPairWorker() override;

    // Throws std::logic_error "Solid relation worker is one-shot" when started
    // before; every other outcome reaches onFinished.
    void start(SolidPairRequest request, std::function<bool()> isCurrent, FinishedCallback onFinished);
    // Snapshots the two solids into the request's inputs first; their
    // refusals (std::invalid_argument) and whatever `cancel` throws pass
    // through and leave the worker Idle.
    void startGeometry(SolidPairRequest request, const Geometry3D& first, const Geometry3D& second,
        std::function<bool()> isCurrent, FinishedCallback onFinished, const std::function<void()>& cancel);
    void cancel();
    BooleanJobState state() const;
    // The verified result once Succeeded, otherwise empty.
    QJsonObject result() const;
    std::optional<SolidPairRelationResult> typedResult() const;

    // The worker's "result.json" for the request's two inputs, verified and
    // returned unchanged; std::runtime_error "Invalid or mismatched solid
    // relation result." on any violation.
    static QJsonObject readResult(const QByteArray& bytes, const SolidPairRequest& request);
    // readResult followed by its typed reading.
    static SolidPairRelationResult readTypedResult(const QByteArray& bytes, const SolidPairRequest& request);

    class Private;

private:
    Private* d;
};

} // namespace Vantrel3D
