#include "viewer/interop/DeferredWidgetDeletion.h"

#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Vantrel::Viewer::Interop {

namespace {

void deleteOrWait(const QPointer<QWidget>& widget)
{
    if (!widget)
        return;
    if (hostCallDepth() > 0) {
        QTimer::singleShot(5, QCoreApplication::instance(), [widget] { deleteOrWait(widget); });
        return;
    }
    delete widget.data();
}

} // namespace

void deleteWhenIdle(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    const QPointer<QWidget> guard(widget);
    if (!QCoreApplication::instance()) {
        delete widget;
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [guard] { deleteOrWait(guard); });
}

void quietViewer(GisViewer* viewer)
{
    if (!viewer)
        return;
    for (QTimer* timer : viewer->findChildren<QTimer*>())
        timer->stop();
    viewer->waitForRenderJobsToFinish();
}

} // namespace Vantrel::Viewer::Interop
