// Edit sessions: begin, commit, rollback, undo and redo on a layer of the
// list, the active edit layer, the preparation that keeps renders away from
// a layer while its content changes, and the edit diagnostic event.
#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/GisFeatureSource.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/render/RenderGenerationState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <thread>

namespace Vantrel::Viewer {

using Core::Common::LogField;
using Core::Common::Logger;
using Core::Common::LogLevel;
using Formats::Common::Gdal::GisLayerGdalVector;
using FeatureSources::FeatureHitTestResult;

namespace {

const QString EditChannel = QStringLiteral("viewer.edit");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void GisViewer::writeEditDiagnosticLog(const QString& event, const QString& status, const QString& detail,
                                       qint64 elapsedMs) const
{
    const QString folded = status.trimmed().toCaseFolded();
    LogLevel level = LogLevel::Debug;
    if (folded == QLatin1String("error"))
        level = LogLevel::Error;
    else if (folded == QLatin1String("warning") || folded == QLatin1String("failed")
             || folded == QLatin1String("cancelled"))
        level = LogLevel::Warning;
    if (level == LogLevel::Debug && !Logger::isVerbose())
        return;
    const GisLayerVector* active = layerAt(m_activeEditLayerIndex);
    QString line = detail;
    line.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QList<LogField> fields = {
        {QStringLiteral("status"), status},
        {QStringLiteral("tool"), QString::number(static_cast<int>(m_activeTool))},
        {QStringLiteral("activeLayerIndex"), QString::number(m_activeEditLayerIndex)},
        {QStringLiteral("activeLayer"), active ? active->name() : QStringLiteral("<none>")},
        {QStringLiteral("activeLayerEditing"), boolText(active && active->isEditing())},
        {QStringLiteral("sketchVertices"), QString::number(m_sketchPoints.size())},
        {QStringLiteral("snapping"), boolText(m_editSnappingEnabled)},
        {QStringLiteral("snapTolerancePx"), QString::asprintf("%.17g", m_editSnappingTolerancePixels)},
        {QStringLiteral("detail"), line},
    };
    Logger::writeEvent(EditChannel, event, level, elapsedMs, fields);
}

bool GisViewer::isRenderReadingLayers() const
{
    if (m_renderInProgress)
        return true;
    return m_renderWorkerPool && !m_renderWorkerPool->waitUntilIdleFor(std::chrono::milliseconds(0));
}

bool GisViewer::waitForRenderQuiet(qint64 limitMs, int eventSliceMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto poolIdle = [this] {
        return !m_renderWorkerPool || m_renderWorkerPool->waitUntilIdleFor(std::chrono::milliseconds(0));
    };
    for (;;) {
        const bool pending = m_renderInProgress || !poolIdle();
        if (!pending)
            return true;
        if (clock.elapsed() >= limitMs)
            return !isRenderReadingLayers();
        // User input stays queued: a click must not start another edit in
        // the middle of this one.
        if (QCoreApplication::instance() && m_renderInProgress)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, eventSliceMs);
        if (poolIdle()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // A worker may wait for a call into this thread, so the pool is
        // waited for in short slices that deliver posted calls.
        QElapsedTimer slice;
        slice.start();
        while (!poolIdle() && clock.elapsed() < limitMs && slice.elapsed() < eventSliceMs) {
            m_renderWorkerPool->waitUntilIdleFor(std::chrono::milliseconds(2));
            if (QCoreApplication::instance())
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
    }
}

void GisViewer::stopRenderTimers()
{
    if (m_interactionTimer)
        m_interactionTimer->stop();
    if (m_externalTileRefreshTimer)
        m_externalTileRefreshTimer->stop();
}

bool GisViewer::prepareForEditMutation(const QString& reason)
{
    const int generation = m_generationState->generation.fetch_add(1) + 1;
    stopRenderTimers();
    QElapsedTimer clock;
    clock.start();
    const bool quiet = !isRenderReadingLayers() || waitForRenderQuiet(1000, 10);
    const qint64 waited = clock.elapsed();
    writeRenderStepLog(generation, QStringLiteral("edit.mutation.prepare"), waited,
                       QStringLiteral("reason=%1;renderInProgress=%2").arg(reason, quiet ? QStringLiteral("0")
                                                                                          : QStringLiteral("1")));
    if (!quiet) {
        // A render still reads the layers: changing them now would pull
        // shapes out from under it.
        writeEditDiagnosticLog(QStringLiteral("edit.mutation.render_wait.timeout"), QStringLiteral("warning"),
                               QStringLiteral("reason=%1;elapsed_ms=%2").arg(reason).arg(waited), waited);
        return false;
    }
    // Every edit comes through here: a drag's hits may point at shapes the
    // edit replaces or deletes.
    endEditDrags();
    m_renderTiles.clear();
    clearRenderTileCache();
    clearLayerRenderCache();
    clearScreenGeometryCache();
    m_renderSnapshot = Rendering::RenderSnapshot();
    resetExternalTileRefreshState();
    m_fullRenderPending = true;
    return true;
}

QString GisViewer::editLayerText(int index) const
{
    const GisLayer* layer = mapLayerAt(index);
    return QStringLiteral("index=%1;layer=%2").arg(index).arg(layer ? layerDisplayName(*layer) : QString());
}

bool GisViewer::beginEditLayer(int index)
{
    GisLayer* layer = mapLayerAt(index);
    if (!layer) {
        writeEditDiagnosticLog(QStringLiteral("edit.session.begin"), QStringLiteral("error"),
                               QStringLiteral("reason=no-layer;index=%1").arg(index), -1);
        return false;
    }
    if (!layer->beginEdit()) {
        writeEditDiagnosticLog(QStringLiteral("edit.session.begin"), QStringLiteral("warning"),
                               QStringLiteral("reason=beginEdit-failed;") + editLayerText(index), -1);
        return false;
    }
    if (index != m_activeEditLayerIndex)
        clearEditSketch();
    m_activeEditLayerIndex = index;
    writeEditDiagnosticLog(QStringLiteral("edit.session.begin"), QStringLiteral("ok"), editLayerText(index), -1);
    emit layerEditSessionStarted(layer);
    emit layerEditStateChanged(layer);
    return true;
}

bool GisViewer::commitEditLayer(int index)
{
    return commitEditLayer(index, std::function<void(int)>());
}

bool GisViewer::commitEditLayer(int index, const std::function<void(int)>& progress)
{
    QElapsedTimer clock;
    clock.start();
    const QString endEvent = QStringLiteral("edit.commit.end");
    GisLayer* layer = mapLayerAt(index);
    if (!layer) {
        writeEditDiagnosticLog(endEvent, QStringLiteral("error"), QStringLiteral("reason=no-layer;index=%1").arg(index),
                               clock.elapsed());
        return false;
    }
    auto* gdal = dynamic_cast<GisLayerGdalVector*>(layer);
    const QString gdalText = boolText(gdal != nullptr);
    writeEditDiagnosticLog(QStringLiteral("edit.commit.start"), QStringLiteral("ok"),
                           editLayerText(index)
                               + QStringLiteral(";dirty=%1;gdal=%2;refreshFeatureSource=%2")
                                     .arg(boolText(layer->isDirty()), gdalText),
                           -1);
    const auto failed = [&](bool featureSourceLeft) {
        writeEditDiagnosticLog(endEvent, QStringLiteral("error"),
                               editLayerText(index)
                                   + QStringLiteral(";committed=false;refreshFeatureSource=%1;featureSourceRecreated=%2")
                                         .arg(gdalText, boolText(featureSourceLeft)),
                               clock.elapsed());
        return false;
    };
    const bool suppressed = m_renderSuppressed;
    const bool suppressedRequested = m_suppressedRenderRequested;
    bool committed = false;
    if (gdal) {
        m_renderSuppressed = true;
        m_suppressedRenderRequested = false;
        const int generation = m_generationState->generation.fetch_add(1) + 1;
        stopRenderTimers();
        QElapsedTimer waitClock;
        waitClock.start();
        const bool quiet = waitForRenderQuiet(5000, 25);
        const auto restoreFlags = [&] {
            m_renderSuppressed = suppressed;
            m_suppressedRenderRequested = suppressedRequested;
        };
        if (!quiet) {
            const qint64 waited = waitClock.elapsed();
            writeRenderStepLog(generation, QStringLiteral("edit.commit.render_wait.timeout"), waited,
                               QStringLiteral("layer=%1").arg(layerDisplayName(*layer)));
            writeEditDiagnosticLog(QStringLiteral("edit.commit.render_wait.timeout"), QStringLiteral("warning"),
                                   QStringLiteral("layer=%1;elapsed_ms=%2").arg(layerDisplayName(*layer)).arg(waited),
                                   waited);
            // The feature source and the file stay as they are while a
            // render still reads them.
            restoreFlags();
            return failed(index < layerCount() && m_layers.at(index).featureSource != nullptr);
        }
        // Posted calls ran during the wait: the layer may have gone.
        if (mapLayerAt(index) != layer) {
            restoreFlags();
            writeEditDiagnosticLog(endEvent, QStringLiteral("error"),
                                   QStringLiteral("reason=no-layer;index=%1").arg(index), clock.elapsed());
            return false;
        }
        endEditDrags();
        LayerEntry& entry = m_layers[index];
        if (entry.featureSource) {
            entry.featureSource->releaseResources();
            entry.featureSource.reset();
        }
        committed = gdal->commitEditWithProgress(progress);
        m_layers[index].featureSource =
            createFeatureSourceForLayer(*gdal, gdal->spatialIndexType(), std::function<void(int)>(),
                                        std::function<void(SpatialIndexPreparationState)>());
        restoreFlags();
    } else {
        if (!prepareForEditMutation(QStringLiteral("commit")))
            return failed(false);
        if (mapLayerAt(index) != layer) {
            writeEditDiagnosticLog(endEvent, QStringLiteral("error"),
                                   QStringLiteral("reason=no-layer;index=%1").arg(index), clock.elapsed());
            return false;
        }
        committed = layer->commitEdit();
    }
    // The history that kept replaced and deleted shapes alive may be gone.
    if (reconcileSelectionWithLayers()) {
        emit selectionChanged(static_cast<int>(m_selectedFeatures.size()));
        update();
    }
    if (!committed)
        return failed(gdal && m_layers.at(index).featureSource != nullptr);
    if (index == m_activeEditLayerIndex) {
        clearEditSketch();
        m_activeEditLayerIndex = -1;
    }
    invalidateRenderCache(true, true);
    update();
    emit layerEditSessionCommitted(layer);
    emit layerEditStateChanged(layer);
    writeEditDiagnosticLog(endEvent, QStringLiteral("ok"),
                           editLayerText(index)
                               + QStringLiteral(";committed=true;refreshFeatureSource=%1").arg(gdalText),
                           clock.elapsed());
    return true;
}

bool GisViewer::rollbackEditLayer(int index)
{
    const QString event = QStringLiteral("edit.rollback.end");
    GisLayer* layer = mapLayerAt(index);
    if (!layer) {
        writeEditDiagnosticLog(event, QStringLiteral("error"), QStringLiteral("reason=no-layer;index=%1").arg(index),
                               -1);
        return false;
    }
    if (!prepareForEditMutation(QStringLiteral("rollback")))
        return false;
    if (mapLayerAt(index) != layer) {
        writeEditDiagnosticLog(event, QStringLiteral("error"), QStringLiteral("reason=no-layer;index=%1").arg(index),
                               -1);
        return false;
    }
    clearSelectedFeatures();
    if (!layer->rollbackEdit()) {
        writeEditDiagnosticLog(event, QStringLiteral("warning"),
                               QStringLiteral("reason=rollbackEdit-failed;") + editLayerText(index), -1);
        return false;
    }
    if (index == m_activeEditLayerIndex) {
        clearEditSketch();
        m_activeEditLayerIndex = -1;
    }
    invalidateRenderCache(true, true);
    update();
    emit layerEditSessionRolledBack(layer);
    emit layerEditStateChanged(layer);
    writeEditDiagnosticLog(event, QStringLiteral("ok"), editLayerText(index), -1);
    return true;
}

bool GisViewer::runHistoryStep(int index, bool undo)
{
    const QString event = undo ? QStringLiteral("edit.undo.end") : QStringLiteral("edit.redo.end");
    const QString name = undo ? QStringLiteral("undo") : QStringLiteral("redo");
    GisLayerVector* layer = layerAt(index);
    if (!layer) {
        writeEditDiagnosticLog(event, QStringLiteral("error"), QStringLiteral("reason=no-layer;index=%1").arg(index),
                               -1);
        return false;
    }
    if (!prepareForEditMutation(name))
        return false;
    if (layerAt(index) != layer) {
        writeEditDiagnosticLog(event, QStringLiteral("error"), QStringLiteral("reason=no-layer;index=%1").arg(index),
                               -1);
        return false;
    }
    clearSelectedFeatures();
    if (!(undo ? layer->undoEdit() : layer->redoEdit())) {
        writeEditDiagnosticLog(event, QStringLiteral("warning"),
                               QStringLiteral("reason=%1Edit-failed;").arg(name) + editLayerText(index), -1);
        return false;
    }
    invalidateRenderCache(true, true);
    update();
    emit layerEditStateChanged(layer);
    writeEditDiagnosticLog(event, QStringLiteral("ok"), editLayerText(index), -1);
    return true;
}

bool GisViewer::undoEditLayer(int index)
{
    return runHistoryStep(index, true);
}

bool GisViewer::redoEditLayer(int index)
{
    return runHistoryStep(index, false);
}

bool GisViewer::canUndoEditLayer(int index) const
{
    const GisLayerVector* layer = layerAt(index);
    return layer && layer->canUndoEdit();
}

bool GisViewer::canRedoEditLayer(int index) const
{
    const GisLayerVector* layer = layerAt(index);
    return layer && layer->canRedoEdit();
}

bool GisViewer::setActiveEditLayerIndex(int index)
{
    if (index < 0) {
        if (m_activeEditLayerIndex >= 0)
            clearEditSketch();
        m_activeEditLayerIndex = -1;
        return true;
    }
    const GisLayerVector* layer = layerAt(index);
    if (!layer || !layer->isEditing())
        return false;
    if (index != m_activeEditLayerIndex)
        clearEditSketch();
    m_activeEditLayerIndex = index;
    return true;
}

bool GisViewer::reconcileSelectionWithLayers()
{
    QHash<const GisLayerVector*, QSet<const GisShape*>> held;
    const auto heldShapes = [&](const GisLayerVector* layer) -> const QSet<const GisShape*>& {
        auto it = held.find(layer);
        if (it == held.end()) {
            QSet<const GisShape*> shapes;
            for (const GisShape* shape : layer->items())
                shapes.insert(shape);
            it = held.insert(layer, shapes);
        }
        return it.value();
    };
    // False when the entry must go; refreshed in place otherwise. Shape
    // pointers are compared, never followed, since they may be gone.
    const auto refresh = [&](FeatureHitTestResult& hit) {
        if (!hit.layer || hit.ownedShape)
            return true;
        const int index = mapLayerIndex(hit.layer);
        if (index < 0)
            return false;
        if (heldShapes(hit.layer).contains(hit.shape)) {
            hit.layerIndex = index;
            hit.featureId = hit.shape->id();
            return true;
        }
        GisShape* current = hit.featureId > 0 ? hit.layer->getShape(hit.featureId) : nullptr;
        if (!current)
            return false;
        hit = createHitTestResult(hit.layer, current, index, hit.point);
        return true;
    };
    bool changed = false;
    if (m_activeEditVertexHit.layer) {
        const FeatureHitTestResult before = m_activeEditVertexHit;
        if (!refresh(m_activeEditVertexHit))
            clearActiveEditVertex();
        changed = changed || m_activeEditVertexHit.shape != before.shape;
    }
    for (auto it = m_selectedFeatures.begin(); it != m_selectedFeatures.end();) {
        const GisShape* before = it->shape;
        if (!refresh(*it)) {
            it = m_selectedFeatures.erase(it);
            changed = true;
            continue;
        }
        changed = changed || it->shape != before;
        ++it;
    }
    return changed;
}

} // namespace Vantrel::Viewer
