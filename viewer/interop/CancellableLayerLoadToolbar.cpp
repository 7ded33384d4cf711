#include "viewer/interop/CancellableLayerLoadToolbar.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/interop/ShellSupport.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>

#include <atomic>
#include <memory>

namespace Vantrel::Viewer::Interop {

bool createCancellableLayerLoadToolbar(QMainWindow* window, GisViewer* viewer, const QString& json)
{
    if (!window || !viewer)
        return false;
    const std::optional<QJsonObject> parsed = jsonObjectFromText(json);
    if (!parsed)
        return false;
    const QJsonObject& settings = *parsed;
    const QString filePath = settings.value(QStringLiteral("filePath")).toString();
    if (filePath.isEmpty())
        return false;
    const QString layerName = settings.value(QStringLiteral("layerName")).toString(QStringLiteral("Layer"));

    auto* toolbar = new QToolBar(QStringLiteral("Cancellable Layer Load"), window);
    toolbar->setMovable(false);
    CancellableLoadActions actions;
    actions.load = toolbar->addAction(QStringLiteral("Load Large Layer"));
    actions.cancel = toolbar->addAction(QStringLiteral("Cancel"));
    actions.clear = toolbar->addAction(QStringLiteral("Clear"));
    toolbar->addSeparator();
    auto* label = new QLabel(QStringLiteral("Press Load Large Layer, then Cancel while loading."), toolbar);
    label->setTextFormat(Qt::PlainText); // shows GDAL errors and file paths, never markup
    toolbar->addWidget(label);
    auto* bar = new QProgressBar(toolbar);
    bar->setRange(0, 100);
    bar->setFixedWidth(220);
    toolbar->addWidget(bar);
    window->addToolBar(Qt::TopToolBarArea, toolbar);

    auto cancelFlag = std::make_shared<std::atomic<bool>>(false);
    actions.cancel->setEnabled(false);

    QObject::connect(actions.cancel, &QAction::triggered, viewer, [cancelFlag, actions, label] {
        requestToolbarCancel(cancelFlag, label);
        actions.cancel->setEnabled(false);
    });
    QObject::connect(actions.clear, &QAction::triggered, viewer,
                     [cancelFlag, viewer, bar, label] { clearToolbarLoad(cancelFlag, viewer, bar, label); });
    QObject::connect(actions.load, &QAction::triggered, viewer,
                     [viewer, cancelFlag, actions, bar, label, settings, filePath, layerName] {
                         runCancellableLayerLoad(viewer, cancelFlag, actions, bar, label, settings, filePath,
                                                 layerName);
                     });
    return true;
}

void cancelToolbarLoads(QWidget* window)
{
    if (!window)
        return;
    for (QToolBar* toolbar : window->findChildren<QToolBar*>()) {
        if (toolbar->windowTitle() != QStringLiteral("Cancellable Layer Load"))
            continue;
        // "Cancel" is enabled exactly while a load runs and not yet cancelled.
        for (QAction* action : toolbar->actions()) {
            if (action->text() == QStringLiteral("Cancel") && action->isEnabled())
                action->trigger();
        }
    }
}

void runCancellableLayerLoad(GisViewer* viewer, const SharedCancelFlag& cancelFlag,
                             const CancellableLoadActions& actions, QProgressBar* bar, QLabel* label,
                             const QJsonObject& settings, const QString& filePath, const QString& layerName)
{
    if (!viewer || !cancelFlag)
        return;
    // Host code may run in the load's event processing; counted as a host
    // call, so that destroying the window or viewer there waits for the load.
    const HostCallScope busy;
    // Events run inside the load: the toolbar (and with it these widgets) may go meanwhile.
    const QPointer<QAction> load(actions.load), cancel(actions.cancel), clear(actions.clear);
    const QPointer<QProgressBar> guardedBar(bar);
    const QPointer<QLabel> guardedLabel(label);
    const QPointer<GisViewer> guardedViewer(viewer);
    const auto setIdle = [&](bool idle) {
        if (load)
            load->setEnabled(idle);
        if (clear)
            clear->setEnabled(idle);
        if (cancel)
            cancel->setEnabled(!idle);
    };
    const auto show = [&](int progress, const QString& text) {
        if (guardedBar)
            guardedBar->setValue(progress);
        if (guardedLabel)
            guardedLabel->setText(text);
    };

    cancelFlag->store(false);
    setIdle(false);
    show(0, QStringLiteral("Layer load started..."));
    QCoreApplication::processEvents();
    if (!guardedViewer)
        return;

    Loading::LayerLoadOptions options = shellLoadOptions(settings.value(QStringLiteral("defaultStyle")).toObject(), true);
    installToolbarLoadCallbacks(options, bar, label, cancelFlag);

    viewer->clearLayers();
    QElapsedTimer timer;
    timer.start();
    QString error;
    Core::Layers::GisLayer* layer = addShellLayerFromPath(viewer, filePath, &options, &error);
    if (!guardedViewer)
        return;
    setIdle(true);

    if (cancelFlag->load()) {
        viewer->clearLayers();
        show(0, QStringLiteral("Layer load cancelled after %1 ms.").arg(timer.elapsed()));
    } else if (layer) {
        layer->setName(layerName);
        viewer->fullExtent();
        show(100, QStringLiteral("Layer loaded in %1 ms.").arg(timer.elapsed()));
    } else {
        show(0, QStringLiteral("Layer load failed: %1").arg(error));
    }
}

} // namespace Vantrel::Viewer::Interop
