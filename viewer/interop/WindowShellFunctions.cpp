#include "viewer/interop/VantrelWindow.h"

#include "viewer/interop/AttributionOverlayEventFilter.h"
#include "viewer/interop/CancellableLayerLoadToolbar.h"
#include "viewer/interop/DeferredWidgetDeletion.h"
#include "viewer/interop/ToolbarIcon.h"
#include "viewer/interop/ViewerApplication.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerRegistries.h"
#include "viewer/interop/ViewerSizeRule.h"
#include "viewer/interop/WindowShell.h"
#include "viewer/widget/GisViewer.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

namespace {

const QString PaneContainerName = QStringLiteral("VantrelViewerPaneContainer");
const QString CentralTextName = QStringLiteral("VantrelCentralTextPanel");
const QString AttributionName = QStringLiteral("VantrelAttributionText");

// A viewer of the window. It gets its native window only when the host asks
// for it (VantrelViewer_GetNativeHandle): a native OpenGL child makes Qt
// compose the window's other widgets (status bar, docks, toolbars) black.
GisViewer* newShellViewer(QWidget* parent)
{
    return new GisViewer(parent);
}

// A new central widget; the previous one is kept, hidden, as a child of the
// window instead of being deleted: a host may still hold a viewer handle to it.
void replaceCentralWidget(QMainWindow* window, QWidget* widget)
{
    if (QWidget* previous = window->takeCentralWidget()) {
        previous->hide();
        previous->setParent(window);
    }
    window->setCentralWidget(widget);
}

// Exactly a GisViewer, not a widget derived from it.
GisViewer* centralViewer(QMainWindow* window)
{
    QWidget* central = window->centralWidget();
    return central && central->metaObject() == &GisViewer::staticMetaObject ? static_cast<GisViewer*>(central)
                                                                            : nullptr;
}

} // namespace

namespace Vantrel::Viewer::Interop {

void destroyShellWindow(QWidget* window)
{
    if (!window)
        return;
    // Its handle goes stale at once, even while deletion waits.
    unregisterShellWindow(window);
    closeWindowCallbacks(window);
    cancelToolbarLoads(window);
    for (const void* viewer : takeWindowViewers(window))
        releaseViewerRecords(const_cast<void*>(viewer));
    if (hostCallDepth() > 0) {
        // A callback of this window (or a load of its toolbars) is on the
        // stack: stop what would call back or draw, delete afterwards.
        for (GisViewer* viewer : window->findChildren<GisViewer*>())
            quietViewer(viewer);
        deleteWhenIdle(window);
        return;
    }
    delete window;
}

} // namespace Vantrel::Viewer::Interop

extern "C" {

void* VantrelWindow_Create(int width, int height, const wchar_t* title)
{
    try {
        if (!ensureViewerApplication())
            return nullptr;
        const QString text = title ? hostText(title) : QStringLiteral("Vantrel");
        auto* window = new QMainWindow();
        window->setStatusBar(new QStatusBar(window));
        // The window holds the viewer: its size follows the viewer's rule.
        window->resize(viewerSizeRule(width, height));
        window->setWindowTitle(text);
        const QIcon icon = toolbarIcon(QStringLiteral("VantrelAppIcon.ico"));
        if (!icon.isNull())
            window->setWindowIcon(icon);
        registerShellWindow(window);
        return window;
    } catch (...) {
        return nullptr;
    }
}

void VantrelWindow_Destroy(void* handle)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return;
    try {
        destroyShellWindow(window);
    } catch (...) {
    }
}

void VantrelWindow_Show(void* handle)
{
    if (QMainWindow* window = mainWindowFromHandle(handle))
        window->show();
}

bool VantrelWindow_IsVisible(void* handle)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    return window && window->isVisible();
}

void* VantrelWindow_AddViewerPane(void* handle, const wchar_t* title)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return nullptr;
    try {
        const QString text = hostText(title);
        // Only the current central container: one replaced before stays a
        // hidden child of the window and must not take the new pane.
        QWidget* container = window->centralWidget();
        if (container && container->objectName() != PaneContainerName)
            container = nullptr;
        if (container && !qobject_cast<QHBoxLayout*>(container->layout()))
            return nullptr;
        if (!container) {
            container = new QWidget(window);
            container->setObjectName(PaneContainerName);
            auto* row = new QHBoxLayout(container);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(1);
            replaceCentralWidget(window, container);
        }
        auto* pane = new QWidget(container);
        auto* column = new QVBoxLayout(pane);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* label = new QLabel(pane);
        label->setTextFormat(Qt::PlainText); // a host or file text, never markup
        label->setText(text);
        label->setFixedHeight(28);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("background:#eef2f1; border-bottom:1px solid #c7d1ce;"));
        column->addWidget(label, 0);
        GisViewer* viewer = newShellViewer(pane);
        viewer->setActiveTool(GisViewerTool::Pan);
        column->addWidget(viewer, 1);
        static_cast<QHBoxLayout*>(container->layout())->addWidget(pane, 1);
        registerViewerWindow(viewer, window);
        return viewer;
    } catch (...) {
        return nullptr;
    }
}

void* VantrelWindow_SetCentralViewer(void* handle)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return nullptr;
    try {
        GisViewer* viewer = newShellViewer(window);
        replaceCentralWidget(window, viewer);
        registerViewerWindow(viewer, window);
        return viewer;
    } catch (...) {
        return nullptr;
    }
}

bool VantrelWindow_SetCentralTextPanel(void* handle, const wchar_t* text)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return false;
    try {
        const QString content = hostText(text);
        auto* panel = new QTextEdit(window);
        panel->setObjectName(CentralTextName);
        panel->setReadOnly(true);
        panel->setAcceptRichText(false);
        panel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        panel->setPlainText(content);
        replaceCentralWidget(window, panel);
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelWindow_SetCentralText(void* handle, const wchar_t* text)
{
    try {
        auto* panel = findShellWidget<QTextEdit>(handle, CentralTextName);
        if (!panel)
            return false;
        panel->setPlainText(hostText(text));
        return true;
    } catch (...) {
        return false;
    }
}

void VantrelWindow_SetAttributionText(void* handle, const wchar_t* text)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return;
    try {
        GisViewer* viewer = centralViewer(window);
        if (!viewer)
            return;
        const QString content = hostText(text).trimmed();
        // The current viewer's own label, not one of a replaced viewer.
        auto* label = viewer->findChild<QLabel*>(AttributionName, Qt::FindDirectChildrenOnly);
        if (!label) {
            label = new QLabel(viewer);
            label->setObjectName(AttributionName);
            label->setTextFormat(Qt::PlainText); // attribution texts come from services
            label->setContentsMargins(8, 5, 8, 5);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setStyleSheet(QStringLiteral(
                "QLabel { background: rgba(255, 255, 255, 215); color: #1f2d2d; border: 1px solid "
                "rgba(120, 130, 130, 140); border-radius: 2px;}"));
            viewer->installEventFilter(new AttributionOverlayEventFilter(viewer, label));
        }
        label->setText(content);
        label->setVisible(!content.isEmpty());
        placeAttributionLabel(label->parentWidget(), label);
    } catch (...) {
    }
}

void VantrelWindow_SetStatusText(void* handle, const wchar_t* text)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window)
        return;
    try {
        QStatusBar* bar = window->statusBar();
        const QString shown = hostText(text);
        // A toolbar button's tip replaces the message while the pointer is
        // over it and leaves it blank after: the host's text comes back.
        static const char* const kHostText = "vantrelHostStatusText";
        if (!bar->property(kHostText).isValid()) {
            QObject::connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& message) {
                const QString kept = bar->property(kHostText).toString();
                if (message.isEmpty() && !kept.isEmpty())
                    bar->showMessage(kept);
            });
        }
        bar->setProperty(kHostText, shown);
        bar->showMessage(shown);
    } catch (...) {
    }
}

} // extern "C"
