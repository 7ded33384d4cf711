#pragma once

// Turns a streamed layer's resident cells into drawable cell meshes on Qt's
// global thread pool. At most one run is active and one input waits, so a
// burst of requests collapses into the latest. Every member runs on the
// thread that owns the job; only the run itself is on a pool thread, sharing
// nothing with the job but its cancel flag.

#include "globe/cells/PoolJobHandOver.h"
#include "globe/cells/VectorCellDrawCache.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT VectorCellPresentationJob : public QObject {
public:
    struct Input {
        VectorCellResidency residency{0, 0};
        VectorCellDrawCache drawCache; // the cache to continue from
        VectorImportResult source;     // the layer's current content
        QList<QString> cells;
        QString layerId;
        QString viewKey;
        float overviewSize = 8.0f;
        bool transitions = false; // keep published cells until their replacements are resident
        bool profile = false;
    };

    struct Result {
        PoolJobTicket handIn; // first and last: see PoolJobHandOver.h
        VectorCellDrawCache drawCache;
        VectorImportResult view;
        std::vector<std::shared_ptr<const VectorRenderMesh>> meshes;
        QString layerId;
        QString viewKey;
        QString error;
        bool waiting = false; // not complete enough to replace what is shown
        std::uint64_t generation = 0;
        double updateMs = -1.0;
        double viewMs = -1.0;
        PoolJobTicket handOut;
    };

    explicit VectorCellPresentationJob(QObject* parent = nullptr);
    // Cancels, waits for the active run and calls no callback.
    ~VectorCellPresentationJob() override;

    // Queues `input`; a request that differs from the last one also drops
    // the active run's result.
    void request(Input input);
    // Drops the active run's result and the waiting input.
    void cancel();
    bool busy() const;

    // One run; callable from any thread.
    static Result presentCells(
        Input input, const std::shared_ptr<std::atomic<bool>>& cancelFlag, std::uint64_t generation);

    // Called on the job's thread with every result of the current generation.
    // It may call request, cancel or delete the job.
    std::function<void(Result)> callback;

private:
    void start();
    void onFinished();

    QFutureWatcher<Result> watcher;
    std::optional<Input> pending;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    std::uint64_t generation = 0;
    QByteArray lastIdentity;
    bool running = false;
};

} // namespace Vantrel3D::GlobeRuntime
