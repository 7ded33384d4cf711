#include "viewer/interop/LoadCallbackAdapters.h"

#include "viewer/data/SpatialIndexStateText.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>

namespace Vantrel::Viewer::Interop {

namespace {

void processEventsOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

std::shared_ptr<HostLoadGate> installHostLoadCallbacks(Loading::LayerLoadOptions& options,
                                                       VantrelViewerProgressCallback progress,
                                                       VantrelViewerCancelCallback cancel,
                                                       VantrelViewerIndexStateCallback indexState, void* userData)
{
    if (!progress && !cancel && !indexState)
        return nullptr;
    auto gate = std::make_shared<HostLoadGate>(progress, cancel, indexState, userData);
    if (progress) {
        options.progressCallback = [gate](int percent) { gate->progress(percent); };
        options.statusCallback = [gate](const QString& text) { gate->message(text); };
    }
    if (cancel)
        options.cancellationCallback = [gate] { return gate->cancelRequested(); };
    if (indexState) {
        options.spatialIndexStateCallback = [gate](FeatureSources::SpatialIndexPreparationState state) {
            gate->indexState(int(state));
        };
    }
    return gate;
}

std::function<void(int, const QString&)> hostProjectProgress(VantrelViewerProgressCallback progress, void* userData)
{
    return [progress, userData](int percent, const QString& text) {
        if (progress)
            callHostProgress(progress, percent, text, userData);
    };
}

void installToolbarLoadCallbacks(Loading::LayerLoadOptions& options, QProgressBar* bar, QLabel* label,
                                 SharedCancelFlag cancelFlag)
{
    QPointer<QProgressBar> guardedBar(bar);
    QPointer<QLabel> guardedLabel(label);
    options.progressCallback = [guardedBar](int percent) {
        if (guardedBar)
            guardedBar->setValue(std::clamp(percent, 0, 100));
        processEventsOnce();
    };
    options.statusCallback = [guardedLabel](const QString& text) {
        if (guardedLabel)
            guardedLabel->setText(text);
        processEventsOnce();
    };
    options.cancellationCallback = [cancelFlag] {
        processEventsOnce();
        return cancelFlag && cancelFlag->load();
    };
    options.spatialIndexStateCallback = [guardedLabel](FeatureSources::SpatialIndexPreparationState state) {
        FeatureSources::showSpatialIndexState(guardedLabel.data(), state);
    };
}

void requestToolbarCancel(const SharedCancelFlag& cancelFlag, QLabel* label)
{
    if (cancelFlag)
        cancelFlag->exchange(true);
    if (label)
        label->setText(QStringLiteral("Cancel requested..."));
}

void clearToolbarLoad(const SharedCancelFlag& cancelFlag, GisViewer* viewer, QProgressBar* bar, QLabel* label)
{
    if (cancelFlag)
        cancelFlag->store(false);
    if (viewer)
        viewer->clearLayers();
    if (bar)
        bar->setValue(0);
    if (label)
        label->setText(QStringLiteral("Layers cleared."));
}

} // namespace Vantrel::Viewer::Interop
