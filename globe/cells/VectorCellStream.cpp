#include "globe/cells/VectorCellStream.h"

#include "globe/vector/GeographicQueryCell.h"
#include "globe/cells/PoolJobHandOver.h"
#include "globe/cells/TestSeamSlot.h"
#include "globe/cells/VectorCellAdmission.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorImport.h"
#include "globe/vector/VectorQueryCursor.h"
#include "globe/vector/VectorSourceSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace Vantrel3D::GlobeRuntime {
namespace {

constexpr std::uint64_t residencyByteLimit = 134217728;
constexpr std::uint64_t residencyCellLimit = 100;
constexpr int windowCells = 100;
constexpr int backoffPageSize = 256;

// Runs on a pool thread with nothing but its own request.
VectorCellStream::Reply readCellPage(const VectorCellStream::CellRequest& request)
{
    VectorCellStream::Reply reply;
    reply.handIn = PoolJobTicket(request.cancelFlag.get());
    reply.handOut = reply.handIn;
    reply.generation = request.generation;
    QElapsedTimer timer;
    QElapsedTimer stageTimer;
    QString stage = QStringLiteral("Session lock/setup");
    VectorProgressFunction progress;
    if (request.profiling) {
        timer.start();
        stageTimer.start();
        progress = [&](const QString& text, int, int) {
            if (text != stage) {
                reply.stageMs[stage] += stageTimer.nsecsElapsed() / 1e6;
                stageTimer.restart();
                stage = text;
            }
        };
    }
    const std::function<VectorImportResult()> builtIn = [&] {
        return importVector(request.path, request.layerIndex, request.crs, *request.cancelFlag, request.settings,
            progress, request.session, request.cursor, request.profiling ? &reply.profile : nullptr);
    };
    try {
        const VectorCellStreamTestSeam::PageImport seam = VectorCellStreamTestSeam::pageImport();
        reply.result = seam ? seam(request, builtIn) : builtIn();
    } catch (const std::exception& error) {
        reply.result.error = QString::fromUtf8(error.what());
    } catch (...) {
        reply.result.error = QStringLiteral("Cell source read failed.");
    }
    if (request.profiling) {
        reply.stageMs[stage] += stageTimer.nsecsElapsed() / 1e6;
        reply.importMs = timer.nsecsElapsed() / 1e6;
    }
    poolJobReleased(request.cancelFlag.get());
    return reply;
}

void addProfile(VectorImportProfile& total, const VectorImportProfile& part)
{
    total.batchReadMilliseconds += part.batchReadMilliseconds;
    total.visitMilliseconds += part.visitMilliseconds;
    total.visitedRecords += part.visitedRecords;
    for (std::size_t i = 0; i < total.batchReadCounters.size(); ++i) {
        total.batchReadCounters[i] += part.batchReadCounters[i];
    }
}

} // namespace

VectorCellStream::CellRequest::CellRequest(CellRequest&& other) noexcept
    : path(std::move(other.path))
    , layerIndex(other.layerIndex)
    , crs(std::move(other.crs))
    , settings(std::move(other.settings))
    , session(std::move(other.session))
    , cursor(std::move(other.cursor))
    , cancelFlag(std::move(other.cancelFlag))
    , generation(other.generation)
    , profiling(other.profiling)
{
}

VectorCellStream::VectorCellStream(QObject* parent, std::uint64_t payloadLimit, int pageSizeValue,
    std::shared_ptr<VectorSourceCacheBudget> snapshotBudget)
    : QObject(parent)
    , cellResidency(residencyByteLimit, residencyCellLimit, std::move(snapshotBudget))
    , cellPayloadLimit(payloadLimit)
    , initialPageSize(std::clamp(pageSizeValue, 1, 1024))
    , pageSize(initialPageSize)
{
    connect(&watcher, &QFutureWatcher<Reply>::finished, this, &VectorCellStream::onReplyReady);
}

VectorCellStream::~VectorCellStream()
{
    // The job owns copies of all it reads; waiting keeps it from outliving
    // the library's users of this stream.
    cancel();
    watcher.disconnect();
    watcher.waitForFinished();
    poolJobAcquired(cancelFlag.get());
}

void VectorCellStream::replaceResidency()
{
    cellResidency = VectorCellResidency(residencyByteLimit, residencyCellLimit, cellResidency.budget);
}

QList<QString> VectorCellStream::focusOrder(
    const QList<QString>& cells, const std::optional<std::pair<double, double>>& focus)
{
    if (!focus || !std::isfinite(focus->first) || !std::isfinite(focus->second) || focus->second < -90.0
        || focus->second > 90.0) {
        return cells;
    }
    const auto unit = [](double lonDeg, double latDeg) {
        const double lon = lonDeg * M_PI / 180.0;
        const double lat = latDeg * M_PI / 180.0;
        return std::array<double, 3>{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    };
    const auto target = unit(std::remainder(focus->first, 360.0), focus->second);
    std::vector<std::pair<double, QString>> ranked;
    ranked.reserve(static_cast<std::size_t>(cells.size()));
    for (const QString& key : cells) {
        const std::optional<GeographicQueryCell> cell = parseVectorCellKey(key);
        if (!cell) {
            return cells;
        }
        const GeoBox box = queryCellBounds(*cell);
        const auto centre = unit((box.west + box.east) / 2.0, (box.south + box.north) / 2.0);
        double distance = 0.0;
        for (int i = 0; i < 3; ++i) {
            distance += (centre[i] - target[i]) * (centre[i] - target[i]);
        }
        ranked.emplace_back(distance, key);
    }
    std::stable_sort(
        ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QString> ordered;
    ordered.reserve(cells.size());
    for (const auto& entry : ranked) {
        ordered.append(entry.second);
    }
    return ordered;
}

std::uint64_t VectorCellStream::setView(const QString& pathValue, int layer, const QString& crsValue,
    QJsonObject settingsValue, QList<QString> cells, std::shared_ptr<VectorSourceSession> givenSession,
    std::optional<std::pair<double, double>> focusValue)
{
    cancel();
    pageSize = initialPageSize;
    refinedPlan = false;
    for (const char* name : {"bounds", "sourceCell", "pageSize", "pageOffset", "sourceOnly", "overview"}) {
        settingsValue.remove(QString::fromLatin1(name));
    }
    settingsValue.insert(QStringLiteral("autoViewport"), true);
    settingsValue.insert(QStringLiteral("boundsWgs84"), true);
    const QString key = QString::fromUtf8(
        QJsonDocument(QJsonArray{pathValue, layer, crsValue, settingsValue}).toJson(QJsonDocument::Compact));
    if (key == requestKey) {
        refinedPlan = refineCellKeys(cells, plannedCells);
    } else {
        replaceResidency();
        if (pathValue != path || layer != layerIndex || crsValue != crs || requestKey.isEmpty()) {
            session = std::move(givenSession);
        }
        requestKey = key;
    }
    path = pathValue;
    layerIndex = layer;
    crs = crsValue;
    settings = settingsValue;
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    plannedCells = cells;
    active = true;
    const std::uint64_t started = currentGeneration;
    if (plannedCells.size() > windowCells) {
        fail(QStringLiteral("Cell view exceeds the scheduling window."));
        return started;
    }
    for (const QString& cell : plannedCells) {
        if (!parseVectorCellKey(cell)) {
            fail(QStringLiteral("Invalid source cell key."));
            return started;
        }
    }
    focus = focusValue;
    pendingCells = focusOrder(plannedCells, focus);
    cellResidency.retainCells(plannedCells);
    if (refinedPlan && planRefined) {
        const QPointer<VectorCellStream> self(this);
        planRefined(started, plannedCells);
        if (!self || currentGeneration != started) {
            return started;
        }
    }
    if (active) {
        QTimer::singleShot(0, this, &VectorCellStream::startNext);
    }
    return currentGeneration;
}

void VectorCellStream::startNext()
{
    if (!active || running || paused) {
        return;
    }
    if (loadingCell.isEmpty()) {
        const auto next = std::find_if(pendingCells.cbegin(), pendingCells.cend(), [this](const QString& key) {
            const auto entry = cellResidency.entries.constFind(key);
            return entry == cellResidency.entries.cend() || !entry->snapshot;
        });
        if (next == pendingCells.cend()) {
            active = false;
            if (loadFinished) {
                loadFinished(currentGeneration, QString());
            }
            return;
        }
        const QString key = *next;
        const bool held = cellResidency.entries.contains(key);
        if (!parseVectorCellKey(key)
            || (!held && static_cast<std::uint64_t>(cellResidency.entries.size()) >= cellResidency.cellLimit)) {
            loadingGeneration = 0;
            fail(QStringLiteral("Cell residency slots exhausted."));
            return;
        }
        VectorCellResidency::ResidencyEntry& entry = cellResidency.entries[key];
        entry.pendingSnapshot.reset();
        entry.pendingBytes = 0;
        entry.pendingGeneration = ++cellResidency.lastGeneration;
        loadingCell = key;
        loadingGeneration = entry.pendingGeneration;
    }
    const GeographicQueryCell cell = *parseVectorCellKey(loadingCell);
    CellRequest request;
    request.path = path;
    request.layerIndex = layerIndex;
    request.crs = crs;
    request.settings = settings;
    request.settings.insert(QStringLiteral("bounds"), cellBoundsJson(cell));
    request.settings.insert(QStringLiteral("sourceCell"), loadingCell);
    request.settings.insert(QStringLiteral("pageSize"), pageSize);
    request.settings.insert(QStringLiteral("pageOffset"), pageOffset);
    request.settings.insert(QStringLiteral("deferPolygonRings"), cell.coarseLevel > 0);
    cancelFlag = std::make_shared<std::atomic<bool>>(false);
    running = true;
    ++requestCount;
    if (profiling) {
        jobTimer.restart();
    }
    request.session = session;
    request.cursor = cursor;
    request.cancelFlag = cancelFlag;
    request.generation = currentGeneration;
    request.profiling = profiling;
    const PoolJobTicket ticket(cancelFlag.get());
    watcher.setFuture(QtConcurrent::run(
        [in = ticket, job = std::move(request), out = ticket]() { return readCellPage(job); }));
}

void VectorCellStream::onReplyReady()
{
    poolJobAcquired(cancelFlag.get());
    Reply reply = watcher.future().result();
    running = false;
    if (!active || reply.generation != currentGeneration) {
        schedule();
        return;
    }
    const std::uint64_t gen = currentGeneration;
    if (profiling && reply.importMs >= 0.0) {
        ++profileTotals.replies;
        profileTotals.importMs += reply.importMs;
        profileTotals.waitMs += std::max(0.0, jobTimer.nsecsElapsed() / 1e6 - reply.importMs);
        for (auto it = reply.stageMs.cbegin(); it != reply.stageMs.cend(); ++it) {
            profileTotals.stageMs[it.key()] += it.value();
        }
        addProfile(profileTotals.importTotals, reply.profile);
    }
    VectorImportResult& result = reply.result;
    if (result.budgetExceeded) {
        if (result.session) {
            session = result.session;
        }
        if (pageSize > backoffPageSize) {
            cellResidency.releasePending(loadingCell, loadingGeneration);
            clearPending();
            pageSize = backoffPageSize;
            ++backoffCount;
            schedule();
            return;
        }
        if (refinePending()) {
            return;
        }
    }
    if (!result.error.isEmpty()) {
        fail(result.error);
        return;
    }
    if (result.coordinateSystemRequired || !result.session) {
        fail(QStringLiteral("Cell source requires a valid layer and CRS."));
        return;
    }
    session = result.session;
    // Sized once: the admission below takes the attribute share as it is.
    const std::uint64_t attributeBytes = vectorAttributeBytes(result.attributes);
    const std::uint64_t incoming = vectorImportResultBytes(result, attributeBytes);
    const std::shared_ptr<const VectorImportResult> current = cellResidency.currentSnapshot(loadingCell);
    const std::uint64_t held = current ? vectorImportResultBytes(*current) : 0;
    if (incoming > cellPayloadLimit || (current && incoming + held > cellPayloadLimit)) {
        if (refinePending()) {
            return;
        }
    }
    const bool hasMore = result.hasMore;
    const int nextOffset = result.nextOffset;
    std::shared_ptr<VectorQueryCursor> nextCursor = result.cursor;
    QString error;
    bool budgetExceeded = false;
    QElapsedTimer materialize;
    materialize.start();
    if (!admitCellPage(
            cellResidency, loadingCell, loadingGeneration, std::move(result), attributeBytes, error, &budgetExceeded)) {
        if (budgetExceeded && refinePending()) {
            return;
        }
        fail(error);
        return;
    }
    if (profiling) {
        profileTotals.materializeMs += materialize.nsecsElapsed() / 1e6;
    }
    const QPointer<VectorCellStream> self(this);
    if (!hasMore) {
        const QString key = loadingCell;
        clearPending();
        if (pageLoaded) {
            pageLoaded(gen, key);
        }
        if (self && currentGeneration == gen && cellLoaded) {
            cellLoaded(gen, key);
        }
        if (self && currentGeneration == gen) {
            schedule();
        }
        return;
    }
    if (nextOffset <= pageOffset) {
        fail(QStringLiteral("Cell source page did not advance."));
        return;
    }
    pageOffset = nextOffset;
    cursor = std::move(nextCursor);
    if (pageLoaded) {
        pageLoaded(gen, loadingCell);
    }
    if (self && currentGeneration == gen) {
        schedule();
    }
}

bool VectorCellStream::refinePending()
{
    std::vector<GeographicQueryCell> cells;
    cells.reserve(static_cast<std::size_t>(plannedCells.size()));
    std::size_t position = static_cast<std::size_t>(plannedCells.size());
    for (qsizetype i = 0; i < plannedCells.size(); ++i) {
        const std::optional<GeographicQueryCell> cell = parseVectorCellKey(plannedCells[i]);
        if (!cell) {
            return false;
        }
        if (plannedCells[i] == loadingCell) {
            position = static_cast<std::size_t>(i);
        }
        cells.push_back(*cell);
    }
    if (position >= cells.size() || !splitCoarseCell(cells, position, windowCells)) {
        return false;
    }
    QList<QString> keys;
    keys.reserve(static_cast<qsizetype>(cells.size()));
    for (const GeographicQueryCell& cell : cells) {
        keys.append(vectorCellKey(cell));
    }
    std::sort(keys.begin(), keys.end());
    cellResidency.releasePending(loadingCell, loadingGeneration);
    clearPending();
    plannedCells = keys;
    refinedPlan = true;
    pendingCells = focusOrder(plannedCells, focus);
    cellResidency.retainCells(plannedCells);
    const std::uint64_t gen = currentGeneration;
    const QPointer<VectorCellStream> self(this);
    if (planRefined) {
        planRefined(gen, plannedCells);
    }
    if (self && currentGeneration == gen) {
        schedule();
    }
    return true;
}

void VectorCellStream::schedule()
{
    if (active) {
        QTimer::singleShot(0, this, &VectorCellStream::startNext);
    }
}

void VectorCellStream::clearPending()
{
    loadingCell.clear();
    loadingGeneration = 0;
    pageOffset = 0;
    cursor.reset();
}

void VectorCellStream::cancel()
{
    ++currentGeneration;
    active = false;
    paused = false;
    if (cancelFlag) {
        cancelFlag->store(true);
    }
    if (!loadingCell.isEmpty()) {
        cellResidency.releasePending(loadingCell, loadingGeneration);
    }
    clearPending();
}

void VectorCellStream::fail(const QString& message)
{
    if (!loadingCell.isEmpty()) {
        cellResidency.releasePending(loadingCell, loadingGeneration);
    }
    clearPending();
    active = false;
    if (loadFinished) {
        loadFinished(currentGeneration, message);
    }
}

void VectorCellStream::releaseCells()
{
    cancel();
    replaceResidency();
    plannedCells.clear();
    pendingCells.clear();
}

void VectorCellStream::setSchedulingPaused(bool value)
{
    paused = value;
    if (!value) {
        schedule();
    }
}

void VectorCellStream::resetProfile(bool enable)
{
    profiling = enable;
    profileTotals = Profile{};
}

namespace {

TestSeamSlot<VectorCellStreamTestSeam::PageImport>& pageImportSlot()
{
    static TestSeamSlot<VectorCellStreamTestSeam::PageImport> slot;
    return slot;
}

} // namespace

void VectorCellStreamTestSeam::setPageImport(PageImport import)
{
    pageImportSlot().set(std::move(import));
}

VectorCellStreamTestSeam::PageImport VectorCellStreamTestSeam::pageImport()
{
    return pageImportSlot().get();
}

} // namespace Vantrel3D::GlobeRuntime
