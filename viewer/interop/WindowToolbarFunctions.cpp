#include "viewer/interop/VantrelWindow.h"

#include "viewer/interop/CancellableLayerLoadToolbar.h"
#include "viewer/interop/ShellToolbars.h"
#include "viewer/interop/SpatialIndexBenchmarkToolbar.h"
#include "viewer/interop/ViewerApplication.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/WindowShell.h"
#include "viewer/widget/GisViewer.h"

#include <QMainWindow>
#include <QToolBar>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

namespace {

// The navigation toolbar of a window: not movable, 32 pixel icons only.
void addNavigationToolbar(QMainWindow* window, GisViewer* viewer)
{
    auto* toolbar = new QToolBar(window);
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window->addToolBar(Qt::TopToolBarArea, toolbar);
    populateNavigationToolbar(toolbar, viewer);
}

// Runs a toolbar builder that takes JSON; false for a null handle.
template <typename Builder>
bool buildJsonToolbar(void* window, void* viewer, const wchar_t* json, Builder builder)
{
    // A dead, foreign or other-thread handle builds nothing.
    return viewerFromHandle(viewer) && buildInWindow(window, [&](QMainWindow* main) {
               return builder(main, viewerFromHandle(viewer), hostText(json));
           });
}

} // namespace

extern "C" {

void* VantrelViewer_CreateWindow(int width, int height, const wchar_t* title, bool navigationToolbar)
{
    try {
        if (!ensureViewerApplication())
            return nullptr;
        return createFilledWindow(width, height, title, [navigationToolbar](void* window) {
            void* viewer = VantrelWindow_SetCentralViewer(window);
            if (viewer && navigationToolbar)
                addNavigationToolbar(mainWindowFromHandle(window), viewerFromHandle(viewer));
            return viewer;
        });
    } catch (...) {
        return nullptr;
    }
}

void VantrelWindow_AddNavigationToolbar(void* handle, void* viewer)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window || !viewerFromHandle(viewer))
        return;
    try {
        addNavigationToolbar(window, viewerFromHandle(viewer));
    } catch (...) {
    }
}

void VantrelWindow_AddMeasureToolbar(void* handle, void* viewer)
{
    QMainWindow* window = mainWindowFromHandle(handle);
    if (!window || !viewerFromHandle(viewer))
        return;
    try {
        createMeasureToolbar(window, viewerFromHandle(viewer));
    } catch (...) {
    }
}

bool VantrelWindow_AddLayerManagementToolbar(void* window, void* viewer, const wchar_t* json)
{
    return buildJsonToolbar(window, viewer, json, &createLayerManagementToolbar);
}

bool VantrelWindow_AddLayerStyleToolbar(void* window, void* viewer, const wchar_t* json)
{
    return buildJsonToolbar(window, viewer, json, &createLayerStyleToolbar);
}

bool VantrelWindow_AddCancellableLayerLoadToolbar(void* window, void* viewer, const wchar_t* json)
{
    return buildJsonToolbar(window, viewer, json, &createCancellableLayerLoadToolbar);
}

bool VantrelWindow_AddSpatialIndexBenchmarkToolbar(void* window, void* viewer, const wchar_t* json)
{
    return buildJsonToolbar(window, viewer, json, &createSpatialIndexBenchmarkToolbar);
}

} // extern "C"
