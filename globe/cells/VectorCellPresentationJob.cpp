#include "globe/cells/VectorCellPresentationJob.h"

#include "globe/cells/PoolJobHandOver.h"

#include <QFutureInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Everything that changes what a run produces, as compact JSON.
QByteArray requestIdentity(const VectorCellPresentationJob::Input& input)
{
    const VectorRenderMesh* mesh = input.source.mesh.get();
    QJsonArray cells;
    for (const QString& cell : input.cells) {
        cells.append(cell);
    }
    const QJsonArray identity{input.layerId, input.viewKey, input.source.sourceKey, input.source.style, cells,
        mesh ? double(mesh->style.lineWidth) : 0.0, mesh ? double(mesh->style.pointSize) : 0.0,
        mesh ? double(mesh->style.opacity) : 0.0, double(input.overviewSize), input.transitions};
    return QJsonDocument(identity).toJson(QJsonDocument::Compact);
}

} // namespace

VectorCellPresentationJob::VectorCellPresentationJob(QObject* parent)
    : QObject(parent)
{
    connect(&watcher, &QFutureWatcherBase::finished, this, &VectorCellPresentationJob::onFinished);
}

VectorCellPresentationJob::~VectorCellPresentationJob()
{
    ++generation;
    if (cancelFlag) {
        cancelFlag->store(true);
    }
    pending.reset();
    lastIdentity.clear();
    QObject::disconnect(&watcher, nullptr, this, nullptr);
    // A delivered future no longer holds its state: wait only for an active run.
    if (running) {
        watcher.waitForFinished();
        poolJobAcquired(cancelFlag.get());
    }
}

void VectorCellPresentationJob::request(Input input)
{
    QByteArray identity = requestIdentity(input);
    if (identity != lastIdentity) {
        ++generation;
        if (cancelFlag) {
            cancelFlag->store(true);
        }
        pending.reset();
        lastIdentity = std::move(identity);
    }
    pending = std::move(input);
    start();
}

void VectorCellPresentationJob::cancel()
{
    ++generation;
    if (cancelFlag) {
        cancelFlag->store(true);
    }
    pending.reset();
    lastIdentity.clear();
}

bool VectorCellPresentationJob::busy() const
{
    return running || pending.has_value();
}

void VectorCellPresentationJob::start()
{
    if (running || !pending) {
        return;
    }
    Input input = std::move(*pending);
    pending.reset();
    running = true;
    cancelFlag = std::make_shared<std::atomic<bool>>(false);
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool == nullptr) {
        // No pool while the application shuts down: the run counts as
        // cancelled and finishes without a result.
        QFutureInterface<Result> skipped;
        skipped.reportStarted();
        skipped.cancel();
        skipped.reportFinished();
        watcher.setFuture(skipped.future());
        return;
    }
    const PoolJobTicket ticket(cancelFlag.get());
    watcher.setFuture(QtConcurrent::run(pool,
        [in = ticket, input = std::move(input), flag = cancelFlag, runGeneration = generation, out = ticket]() mutable {
            Result result = presentCells(std::move(input), flag, runGeneration);
            result.handIn = PoolJobTicket(flag.get());
            result.handOut = result.handIn;
            poolJobReleased(flag.get());
            return result;
        }));
}

void VectorCellPresentationJob::onFinished()
{
    QFuture<Result> future = watcher.future();
    running = false;
    if (future.isCanceled() || future.resultCount() == 0) {
        return;
    }
    poolJobAcquired(cancelFlag.get());
    Result result = future.takeResult();
    if (result.generation == generation) {
        if (result.error.isEmpty() && !result.waiting && pending) {
            pending->drawCache = result.drawCache;
        }
        if (callback) {
            // A callback that deletes the job would otherwise destroy itself
            // while it runs.
            const std::function<void(Result)> deliver = callback;
            const QPointer<VectorCellPresentationJob> guard(this);
            deliver(std::move(result));
            if (!guard) {
                return;
            }
        }
    }
    start();
}

} // namespace Vantrel3D::GlobeRuntime
