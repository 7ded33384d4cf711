#include "viewer/interop/VantrelWindow.h"

#include "viewer/interop/LegendItemsJson.h"
#include "viewer/interop/ShellPanels.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/WindowShell.h"
#include "viewer/widget/GisViewer.h"

#include <QDockWidget>
#include <QListWidget>
#include <QMainWindow>
#include <QTextCursor>
#include <QTextEdit>

using namespace Vantrel::Viewer::Interop;

namespace {

const QString LogPanelName = QStringLiteral("VantrelLogPanel");
const QString LegendDockName = QStringLiteral("VantrelLegendDock");
const QString LegendPanelName = QStringLiteral("VantrelLegendPanel");
const QString LayerListName = QStringLiteral("VantrelLayerList");

} // namespace

extern "C" {

bool VantrelWindow_AddLogPanel(void* window, const wchar_t* title)
{
    return buildInWindow(window, [&](QMainWindow* main) { return createLogPanel(main, hostText(title)); });
}

bool VantrelWindow_AddLegendPanel(void* window, const wchar_t* title)
{
    return buildInWindow(window, [&](QMainWindow* main) { return createLegendPanel(main, hostText(title)); });
}

bool VantrelWindow_AddLayerPanel(void* window, void* viewer, int options)
{
    return viewerFromHandle(viewer) && buildInWindow(window, [&](QMainWindow* main) {
               return createLayerPanel(main, viewerFromHandle(viewer), options);
           });
}

bool VantrelWindow_AddLayerSelector(void* window, void* viewer, int zoomMode)
{
    return viewerFromHandle(viewer) && buildInWindow(window, [&](QMainWindow* main) {
               return createLayerSelector(main, viewerFromHandle(viewer), zoomMode);
           });
}

void VantrelWindow_AppendLog(void* window, const wchar_t* text)
{
    try {
        auto* log = findShellWidget<QTextEdit>(window, LogPanelName);
        if (!log)
            return;
        // A new paragraph of plain text: log lines come from files and
        // services and must not be read as markup.
        QTextCursor cursor(log->document());
        cursor.movePosition(QTextCursor::End);
        if (!log->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(hostText(text));
        log->moveCursor(QTextCursor::End);
        log->ensureCursorVisible();
    } catch (...) {
    }
}

void VantrelWindow_ClearLog(void* window)
{
    if (auto* log = findShellWidget<QTextEdit>(window, LogPanelName))
        log->clear();
}

bool VantrelWindow_SetLegendItemsJson(void* window, const wchar_t* json)
{
    try {
        auto* list = findShellWidget<QListWidget>(window, LegendPanelName);
        if (!list)
            return false;
        const std::optional<QJsonArray> items = jsonArrayFromText(hostText(json));
        if (!items)
            return false;
        fillLegendList(*list, *items);
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelWindow_SetLegendTitle(void* window, const wchar_t* title)
{
    try {
        auto* dock = findShellWidget<QDockWidget>(window, LegendDockName);
        if (!dock)
            return false;
        dock->setWindowTitle(hostText(title));
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelWindow_SetLegendWidth(void* window, int width)
{
    if (width <= 0)
        return false;
    auto* dock = findShellWidget<QDockWidget>(window, LegendDockName);
    if (!dock)
        return false;
    dock->setMinimumWidth(width);
    dock->setMaximumWidth(width);
    return true;
}

int VantrelWindow_GetSelectedLayerIndex(void* window)
{
    auto* list = findShellWidget<QListWidget>(window, LayerListName);
    return list ? list->currentRow() : -1;
}

} // extern "C"
