#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/BooleanJobState.h"
#include "viewer3d/analyses/BooleanWorkerRequest.h"
#include "viewer3d/analyses/ValidatedBooleanResult.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Vantrel3D {

// One Boolean operation run in a one-shot external worker process. Lives on
// a thread with a Qt event loop (normally the GUI thread) and never blocks
// it: the worker is polled every 20 ms, its answer is verified against the
// request's expectation, and onFinished is called exactly once with the
// final state (the result only with Succeeded). Destroying a running job
// kills the worker and calls nothing.
class VANTREL_VIEWER3D_EXPORT BooleanWorkerJob : public QObject {
public:
    using FinishedCallback
        = std::function<void(BooleanJobState, std::optional<ValidatedBooleanResult>, QString)>;

    explicit BooleanWorkerJob(QObject* parent = nullptr);
    ~BooleanWorkerJob() override;

    // Throws std::logic_error "Boolean job is one-shot" when started before;
    // every other outcome reaches onFinished, perhaps before start returns.
    void start(BooleanWorkerRequest request, std::function<std::uint64_t()> currentRevision,
        FinishedCallback onFinished);
    void cancel();
    BooleanJobState state() const;
    // The verified "result.json" bytes once Succeeded, otherwise empty.
    QByteArray resultBytes() const;

    class Private;

private:
    Private* d;
};

} // namespace Vantrel3D
