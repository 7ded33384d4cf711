#include "viewer/interop/LoadCallbackAdapters.h"

#include "viewer/data/SpatialIndexStateText.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>
#include <vector>

namespace Vantrel::Viewer::Interop {

namespace {

// Calls the host with a temporary wide copy of the text, or null when empty.
void callWithText(VantrelViewerProgressCallback progress, int percent, const QString& text, void* userData)
{
    if (text.isEmpty()) {
        progress(percent, nullptr, userData);
        return;
    }
    std::vector<wchar_t> wide(std::size_t(text.size()) * 2 + 1, L'\0');
    const int length = text.toWCharArray(wide.data());
    wide[std::size_t(length)] = L'\0';
    progress(percent, wide.data(), userData);
}

void processEventsOnce()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

void installHostLoadCallbacks(Loading::LayerLoadOptions& options, VantrelViewerProgressCallback progress,
                              VantrelViewerCancelCallback cancel, VantrelViewerIndexStateCallback indexState,
                              void* userData)
{
    if (progress) {
        options.progressCallback = [progress, userData](int percent) { progress(percent, nullptr, userData); };
        options.statusCallback = [progress, userData](const QString& text) {
            callWithText(progress, -1, text, userData);
        };
    }
    if (cancel)
        options.cancellationCallback = [cancel, userData] { return cancel(userData); };
    if (indexState) {
        options.spatialIndexStateCallback = [indexState, userData](FeatureSources::SpatialIndexPreparationState state) {
            indexState(int(state), userData);
        };
    }
}

std::function<void(int, const QString&)> hostProjectProgress(VantrelViewerProgressCallback progress, void* userData)
{
    return [progress, userData](int percent, const QString& text) {
        if (progress)
            callWithText(progress, percent, text, userData);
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
