#pragma once

// Runs one viewport query of a vector layer (an overview plan's query) on
// Qt's global pool and hands its result back on the job's thread. One query
// at a time; see globe/THREADING.md.

#include "globe/cells/PoolJobHandOver.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorProgress.h"

#include "vantrel.globe_export.h"

#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

class VectorQueryCursor;
class VectorSourceSession;

class VANTREL_GLOBE_EXPORT VectorViewportJob : public QObject {
public:
    struct VANTREL_GLOBE_EXPORT Input {
        QString path;
        QString sourceCrs; // empty: from the source
        QString viewKey;   // returned with the result
        int layerIndex = 0;
        QJsonObject settings;
        VectorProgressFunction progress;
        std::shared_ptr<VectorSourceSession> session; // may be empty
        std::shared_ptr<VectorQueryCursor> cursor;    // may be empty
    };

    struct VANTREL_GLOBE_EXPORT Result {
        PoolJobTicket handIn; // first and last: see PoolJobHandOver.h
        VectorImportResult import; // a failure is in its error text
        QString viewKey;
        std::shared_ptr<VectorSourceSession> session;
        bool cancelled = false; // the cancel flag was set when the result was collected
        PoolJobTicket handOut;
    };

    explicit VectorViewportJob(QObject* parent = nullptr);
    ~VectorViewportJob() override;

    // Called on the job's thread with each result; may delete the job.
    std::function<void(Result)> callback;

    // False, dropping the input, while a query runs or after shutdown.
    bool request(Input input);
    void cancel();
    bool busy() const { return running; }
    // Stops delivering results and waits for the running query.
    void shutdown();

private:
    void onFinished();

    QFutureWatcher<Result> watcher;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    bool running = false;
    bool shutDown = false;
};

// Replaces the import a viewport job runs, for tests only: a test can hold
// or fail a query.
class VANTREL_GLOBE_EXPORT VectorViewportJobTestSeam {
public:
    // Gets the job's input, its cancel flag and the built-in import.
    using Import = std::function<VectorImportResult(const VectorViewportJob::Input&, const std::atomic<bool>& cancel,
        const std::function<VectorImportResult()>& builtIn)>;

    // An empty function restores the built-in import.
    static void setImport(Import import);
    // What jobs run now (empty when built-in); read by the job on its thread.
    static Import import();
};

} // namespace Vantrel3D::GlobeRuntime
