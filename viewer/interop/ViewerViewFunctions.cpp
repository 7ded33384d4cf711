// View, navigation and project files for C hosts.
#include "viewer/interop/HostLoadGate.h"
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "viewer/widget/GisViewer.h"

#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisExtent;

namespace {

// A factor that is not finite is no factor: the zooms treat it as an invalid one.
double zoomFactor(double factor)
{
    return std::isfinite(factor) ? factor : 0.0;
}

int pixel(int value)
{
    constexpr int limit = 1 << 29;
    return std::clamp(value, -limit, limit);
}

} // namespace

extern "C" {

bool VantrelViewer_GetViewExtent(void* handle, VantrelViewerExtent* extent)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !extent)
        return false;
    try {
        const GisExtent value = viewer->viewExtent();
        *extent = VantrelViewerExtent{value.xMin(), value.yMin(), value.xMax(), value.yMax()};
        return true;
    } catch (...) {
        return false;
    }
}

void VantrelViewer_SetViewExtent(void* handle, const VantrelViewerExtent* extent)
{
    if (!extent || !std::isfinite(extent->xMin) || !std::isfinite(extent->yMin) || !std::isfinite(extent->xMax)
        || !std::isfinite(extent->yMax))
        return;
    onViewer(handle, [extent](GisViewer& viewer) {
        viewer.setViewExtent(GisExtent(extent->xMin, extent->yMin, extent->xMax, extent->yMax));
    });
}

void VantrelViewer_FullExtent(void* handle)
{
    onViewer(handle, [](GisViewer& viewer) { viewer.fullExtent(); });
}

void VantrelViewer_ZoomIn(void* handle, double factor)
{
    onViewer(handle, [factor](GisViewer& viewer) { viewer.zoomIn(zoomFactor(factor)); });
}

void VantrelViewer_ZoomOut(void* handle, double factor)
{
    onViewer(handle, [factor](GisViewer& viewer) { viewer.zoomOut(zoomFactor(factor)); });
}

void VantrelViewer_ZoomAtPoint(void* handle, int x, int y, double factor)
{
    onViewer(handle, [x, y, factor](GisViewer& viewer) { viewer.zoomAtPoint(QPoint(x, y), zoomFactor(factor)); });
}

void VantrelViewer_ZoomToScreenRect(void* handle, int x1, int y1, int x2, int y2)
{
    onViewer(handle, [=](GisViewer& viewer) {
        // Clamped so that no difference below can overflow an int.
        const QPoint topLeft(pixel(std::min(x1, x2)), pixel(std::min(y1, y2)));
        const QPoint bottomRight(pixel(std::max(x1, x2)), pixel(std::max(y1, y2)));
        // A drag of 4 pixels or less between the corners is no rectangle;
        // otherwise the area between the two corner pixels is shown (ordered
        // by hand: QRect::normalized() shifts swapped corners by one pixel).
        const QPoint span = bottomRight - topLeft;
        if (span.x() <= 4 || span.y() <= 4)
            return;
        viewer.zoomTo(QRect(topLeft, bottomRight));
    });
}

double VantrelViewer_GetMapScale(void* handle)
{
    return readViewer(handle, 0.0, [](GisViewer& viewer) { return viewer.getMapScale(); });
}

int VantrelViewer_GetTool(void* handle)
{
    return readViewer(handle, 0, [](GisViewer& viewer) { return static_cast<int>(viewer.activeTool()); });
}

void VantrelViewer_SetTool(void* handle, int tool)
{
    onViewer(handle, [tool](GisViewer& viewer) { viewer.setActiveTool(static_cast<GisViewerTool>(tool)); });
}

bool VantrelViewer_OpenProject(void* handle, const wchar_t* path)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !path)
        return false;
    try {
        return viewer->openProject(hostText(path));
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_OpenProjectWithProgress(void* handle, const wchar_t* path,
                                           VantrelViewerProgressCallback progressCallback, void* userData)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !path)
        return false;
    try {
        return viewer->openProject(hostText(path), [progressCallback, userData](int percent, const QString& text) {
            if (progressCallback)
                callHostProgress(progressCallback, percent, text, userData);
        });
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_SaveProject(void* handle, const wchar_t* path)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !path)
        return false;
    try {
        return viewer->saveProject(hostText(path));
    } catch (...) {
        return false;
    }
}

void VantrelViewer_CloseProject(void* handle)
{
    // Closing removes every layer; external ones may be freed once this returns.
    onViewer(handle, [](GisViewer& viewer) { removeAndRelease(viewer, [&] { viewer.closeProject(); }); });
}

} // extern "C"
