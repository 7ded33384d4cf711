#pragma once

// Reads the cells of a view page by page in the background, one job at a
// time on Qt's global pool, into a budgeted residency; reports pages, loaded
// cells, refined plans and the end of a load through callbacks.

#include "globe/cells/PoolJobHandOver.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorImportProfile.h"

#include "vantrel.globe_export.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

class VectorQueryCursor;
class VectorSourceSession;

class VANTREL_GLOBE_EXPORT VectorCellStream : public QObject {
public:
    struct Reply {
        PoolJobTicket handIn; // first and last: see PoolJobHandOver.h
        std::uint64_t generation = 0;
        VectorImportResult result;
        double importMs = -1.0; // -1: not timed
        QMap<QString, double> stageMs;
        VectorImportProfile profile;
        PoolJobTicket handOut;
    };

    // What one page job is given; the job keeps nothing of the stream.
    struct VANTREL_GLOBE_EXPORT CellRequest {
        CellRequest() = default;
        CellRequest(const CellRequest&) = default;
        CellRequest(CellRequest&& other) noexcept;
        CellRequest& operator=(const CellRequest&) = default;
        CellRequest& operator=(CellRequest&&) = default;

        QString path;
        int layerIndex = 0;
        QString crs;
        QJsonObject settings;
        std::shared_ptr<VectorSourceSession> session;
        std::shared_ptr<VectorQueryCursor> cursor;
        std::shared_ptr<std::atomic<bool>> cancelFlag;
        std::uint64_t generation = 0;
        bool profiling = false;
    };

    struct Profile {
        std::uint64_t replies = 0;
        double importMs = 0.0;
        double materializeMs = 0.0;
        double waitMs = 0.0;
        QMap<QString, double> stageMs;
        VectorImportProfile importTotals;
    };

    explicit VectorCellStream(QObject* parent = nullptr, std::uint64_t cellPayloadLimit = 16777216,
        int pageSize = 1024, std::shared_ptr<VectorSourceCacheBudget> snapshotBudget = {});
    ~VectorCellStream() override;

    // Callbacks run on the owner's thread and may delete the stream or start
    // another view.
    std::function<void(std::uint64_t, const QString&)> cellLoaded;
    std::function<void(std::uint64_t, const QString&)> pageLoaded;
    std::function<void(std::uint64_t, const QString&)> loadFinished;
    std::function<void(std::uint64_t, const QList<QString>&)> planRefined;

    std::uint64_t setView(const QString& path, int layerIndex, const QString& crs, QJsonObject settings,
        QList<QString> cells, std::shared_ptr<VectorSourceSession> session,
        std::optional<std::pair<double, double>> focus = std::nullopt);
    void cancel();
    void releaseCells();
    void setSchedulingPaused(bool value);
    void resetProfile(bool enable);

    bool busy() const { return active || running; }
    QList<QString> desiredCells() const { return plannedCells; }
    std::uint64_t generation() const { return currentGeneration; }
    bool hasRefinedPlan() const { return refinedPlan; }
    std::uint64_t pageBackoffs() const { return backoffCount; }
    Profile profile() const { return profileTotals; }
    std::uint64_t requests() const { return requestCount; }
    const VectorCellResidency& residency() const { return cellResidency; }
    bool schedulingPaused() const { return paused; }
    std::shared_ptr<VectorSourceSession> sourceSession() const { return session; }

    // `cells` in loading order around `focus` (longitude, latitude in
    // degrees): by distance of the cell centres, ties in the given order.
    static QList<QString> focusOrder(const QList<QString>& cells, const std::optional<std::pair<double, double>>& focus);

private:
    void startNext();
    void onReplyReady();
    bool refinePending();
    void schedule();
    void clearPending();
    void fail(const QString& message);
    void replaceResidency();

    QFutureWatcher<Reply> watcher;
    VectorCellResidency cellResidency;
    bool active = false;
    bool running = false;
    bool paused = false;
    std::uint64_t currentGeneration = 0;
    std::uint64_t requestCount = 0;
    std::uint64_t loadingGeneration = 0;
    QString path;
    QString crs;
    QString requestKey;
    QString loadingCell;
    int layerIndex = 0;
    int pageOffset = 0;
    QJsonObject settings;
    QList<QString> plannedCells;
    QList<QString> pendingCells;
    std::shared_ptr<VectorSourceSession> session;
    std::shared_ptr<VectorQueryCursor> cursor;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    std::uint64_t cellPayloadLimit = 0;
    int initialPageSize = 1024;
    int pageSize = 1024;
    std::uint64_t backoffCount = 0;
    std::optional<std::pair<double, double>> focus;
    bool refinedPlan = false;
    bool profiling = false;
    Profile profileTotals;
    QElapsedTimer jobTimer;
};

// Replaces the import a cell stream's page job runs, for tests only: a test
// can hold a job, fail it with a budget refusal or hand back a page that does
// not advance.
class VANTREL_GLOBE_EXPORT VectorCellStreamTestSeam {
public:
    // Gets the job's request and the built-in page read; returns the page.
    using PageImport = std::function<VectorImportResult(
        const VectorCellStream::CellRequest&, const std::function<VectorImportResult()>& builtIn)>;

    // An empty function restores the built-in read.
    static void setPageImport(PageImport import);
    // What jobs run now (empty when built-in); read by the job on its thread.
    static PageImport pageImport();
};

} // namespace Vantrel3D::GlobeRuntime
