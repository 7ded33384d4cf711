#include "viewer/interop/VantrelWindow.h"

#include "viewer/interop/ViewerApplication.h"
#include "viewer/interop/WindowShell.h"
#include "viewer/widget/GisViewer.h"

#include <QMainWindow>
#include <QToolBar>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

extern "C" {

void* VantrelViewer_CreateWindow(int width, int height, const wchar_t* title, bool navigationToolbar)
{
    try {
        if (!ensureViewerApplication())
            return nullptr;
        void* window = VantrelWindow_Create(width, height, title);
        void* viewer = window ? VantrelWindow_SetCentralViewer(window) : nullptr;
        (void)navigationToolbar;
        return viewer;
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
