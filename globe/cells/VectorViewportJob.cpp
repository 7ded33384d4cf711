#include "globe/cells/VectorViewportJob.h"

#include "globe/cells/TestSeamSlot.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorQueryCursor.h"
#include "globe/vector/VectorSourceSession.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace Vantrel3D::GlobeRuntime {
namespace {

// Runs on a pool thread with nothing but its own input and flag.
VectorViewportJob::Result runQuery(const VectorViewportJob::Input& input, const std::shared_ptr<std::atomic<bool>>& flag)
{
    VectorViewportJob::Result result;
    result.handIn = PoolJobTicket(flag.get());
    result.handOut = result.handIn;
    result.viewKey = input.viewKey;
    result.session = input.session;
    const std::function<VectorImportResult()> builtIn = [&] {
        return importVector(input.path, input.layerIndex, input.sourceCrs, *flag, input.settings, input.progress,
            input.session, input.cursor, nullptr);
    };
    try {
        const VectorViewportJobTestSeam::Import seam = VectorViewportJobTestSeam::import();
        result.import = seam ? seam(input, *flag, builtIn) : builtIn();
    } catch (const std::exception& error) {
        result.import.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.import.error = QStringLiteral("Unexpected viewport query failure.");
    }
    poolJobReleased(flag.get());
    return result;
}

TestSeamSlot<VectorViewportJobTestSeam::Import>& importSlot()
{
    static TestSeamSlot<VectorViewportJobTestSeam::Import> slot;
    return slot;
}

} // namespace

VectorViewportJob::VectorViewportJob(QObject* parent)
    : QObject(parent)
{
    connect(&watcher, &QFutureWatcher<Result>::finished, this, &VectorViewportJob::onFinished);
}

VectorViewportJob::~VectorViewportJob()
{
    shutdown();
}

bool VectorViewportJob::request(Input input)
{
    if (running || shutDown) {
        return false;
    }
    cancelFlag = std::make_shared<std::atomic<bool>>(false);
    running = true;
    const PoolJobTicket ticket(cancelFlag.get());
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [in = ticket, input = std::move(input), flag = cancelFlag, out = ticket]() {
            // The tickets only have to travel with the captures.
            static_cast<void>(in);
            static_cast<void>(out);
            return runQuery(input, flag);
        }));
    return true;
}

void VectorViewportJob::cancel()
{
    if (running && cancelFlag) {
        cancelFlag->exchange(true);
    }
}

void VectorViewportJob::shutdown()
{
    shutDown = true;
    callback = nullptr;
    if (cancelFlag) {
        cancelFlag->store(true);
    }
    QObject::disconnect(&watcher, nullptr, this, nullptr);
    if (running) {
        watcher.waitForFinished();
        poolJobAcquired(cancelFlag.get());
        // Undelivered, the result and the leases it holds go now.
        QFuture<Result> future = watcher.future();
        if (future.isValid() && future.resultCount() > 0) {
            future.takeResult();
        }
    }
    running = false;
    cancelFlag.reset();
}

void VectorViewportJob::onFinished()
{
    if (!running) {
        return;
    }
    poolJobAcquired(cancelFlag.get());
    QFuture<Result> future = watcher.future();
    // Taking the single result leaves the future empty.
    Result result = future.resultCount() > 0 ? future.takeResult() : Result{};
    result.cancelled = cancelFlag && cancelFlag->load();
    cancelFlag.reset();
    running = false;
    if (shutDown || !callback) {
        return;
    }
    // The callback may replace itself or delete the job.
    const std::function<void(Result)> deliver = callback;
    deliver(std::move(result));
}

void VectorViewportJobTestSeam::setImport(Import import)
{
    importSlot().set(std::move(import));
}

VectorViewportJobTestSeam::Import VectorViewportJobTestSeam::import()
{
    return importSlot().get();
}

} // namespace Vantrel3D::GlobeRuntime
