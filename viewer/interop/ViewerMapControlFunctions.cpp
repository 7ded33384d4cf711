#include "viewer/interop/VantrelViewerMapControls.h"

#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/PointOverlayWidget.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/interop/controls/GisMiniMap.h"
#include "viewer/interop/controls/GisScaleBar.h"
#include "viewer/widget/GisViewer.h"

#include <cmath>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Controls::Measure::GisMeasureMode;
using Controls::Measure::GisMeasureTool;
using Controls::Minimap::GisMiniMap;
using Controls::Minimap::GisMiniMapAnchor;
using Controls::ScaleBar::GisScaleBar;
using Controls::ScaleBar::GisScaleBarAnchor;

namespace {

// The read functions look the record up and never create a control.
GisMeasureTool* existingMeasureTool(void* handle)
{
    ViewerOverlayRecord* record = findViewerOverlayRecord(viewerFromHandle(handle));
    return record ? record->measureTool.data() : nullptr;
}

GisMiniMap* existingMiniMap(void* handle)
{
    ViewerOverlayRecord* record = findViewerOverlayRecord(viewerFromHandle(handle));
    return record ? record->miniMap.data() : nullptr;
}

GisScaleBar* existingScaleBar(void* handle)
{
    ViewerOverlayRecord* record = findViewerOverlayRecord(viewerFromHandle(handle));
    return record ? record->scaleBar.data() : nullptr;
}

// 1 to 4 name a corner; anything else stops the automatic placement.
int anchorValue(int anchor)
{
    return anchor >= 1 && anchor <= 4 ? anchor : 0;
}

// Shown over the viewer, whether or not the viewer's window is on screen.
bool isShownOverViewer(const QWidget& control)
{
    return control.parentWidget() ? control.isVisibleTo(control.parentWidget()) : control.isVisible();
}

QColor argbColor(uint32_t argb)
{
    return QColor::fromRgba(argb);
}

// Runs the action on the viewer's control, created first when needed.
template <typename Control, typename Action>
void withControl(void* handle, Control* (*controlForViewer)(GisViewer*), Action action)
{
    if (!handle)
        return;
    try {
        if (Control* control = controlForViewer(viewerFromHandle(handle)))
            action(*control);
    } catch (...) {
    }
}

template <typename Action>
void withMeasureTool(void* handle, Action action)
{
    withControl(handle, &measureToolForViewer, action);
}

template <typename Action>
void withMiniMap(void* handle, Action action)
{
    withControl(handle, &miniMapForViewer, action);
}

template <typename Action>
void withScaleBar(void* handle, Action action)
{
    withControl(handle, &scaleBarForViewer, action);
}

} // namespace

extern "C" {

void VantrelViewer_StartMeasureDistance(void* viewer)
{
    withMeasureTool(viewer, [](GisMeasureTool& tool) { tool.startDistance(); });
}

void VantrelViewer_StartMeasureArea(void* viewer)
{
    withMeasureTool(viewer, [](GisMeasureTool& tool) { tool.startArea(); });
}

void VantrelViewer_SetMeasureMode(void* viewer, int mode)
{
    withMeasureTool(viewer, [mode](GisMeasureTool& tool) {
        tool.setMode(mode == 1 ? GisMeasureMode::Area : GisMeasureMode::Distance);
    });
}

int VantrelViewer_GetMeasureMode(void* viewer)
{
    if (!viewer)
        return 0;
    const GisMeasureTool* tool = existingMeasureTool(viewer);
    return tool && tool->mode() == GisMeasureMode::Area ? 1 : 0;
}

void VantrelViewer_SetMeasureToolActive(void* viewer, bool active)
{
    withMeasureTool(viewer, [active](GisMeasureTool& tool) {
        tool.setActive(active);
        tool.raise();
    });
}

bool VantrelViewer_GetMeasureToolActive(void* viewer)
{
    if (!viewer)
        return false;
    const GisMeasureTool* tool = existingMeasureTool(viewer);
    return tool && tool->active();
}

void VantrelViewer_FinishMeasure(void* viewer)
{
    if (!viewer)
        return;
    if (GisMeasureTool* tool = existingMeasureTool(viewer))
        tool->finish();
}

void VantrelViewer_ClearMeasure(void* viewer)
{
    if (!viewer)
        return;
    if (GisMeasureTool* tool = existingMeasureTool(viewer))
        tool->clear();
}

double VantrelViewer_GetMeasureTotalDistance(void* viewer)
{
    if (!viewer)
        return 0.0;
    try {
        const GisMeasureTool* tool = existingMeasureTool(viewer);
        return tool ? tool->totalDistance() : 0.0;
    } catch (...) {
        return 0.0;
    }
}

double VantrelViewer_GetMeasureArea(void* viewer)
{
    if (!viewer)
        return 0.0;
    try {
        const GisMeasureTool* tool = existingMeasureTool(viewer);
        return tool ? tool->area() : 0.0;
    } catch (...) {
        return 0.0;
    }
}

int VantrelViewer_GetMeasureResultText(void* viewer, wchar_t* buffer, int capacity)
{
    QString text;
    if (viewer) {
        try {
            if (const GisMeasureTool* tool = existingMeasureTool(viewer))
                text = tool->resultText();
        } catch (...) {
            text.clear();
        }
    }
    return handOutText(text, buffer, capacity);
}

void VantrelViewer_SetMeasureColors(void* viewer, uint32_t line, uint32_t fill, uint32_t text,
                                    uint32_t labelBackground)
{
    withMeasureTool(viewer, [=](GisMeasureTool& tool) {
        tool.setLineColor(argbColor(line));
        tool.setFillColor(argbColor(fill));
        tool.setTextColor(argbColor(text));
        tool.setLabelBackgroundColor(argbColor(labelBackground));
    });
}

void VantrelViewer_SetMiniMapVisible(void* viewer, bool visible)
{
    withMiniMap(viewer, [visible](GisMiniMap& map) {
        map.setVisible(visible);
        map.raise();
    });
}

bool VantrelViewer_GetMiniMapVisible(void* viewer)
{
    if (!viewer)
        return false;
    const GisMiniMap* map = existingMiniMap(viewer);
    return map && isShownOverViewer(*map);
}

void VantrelViewer_SetMiniMapAnchor(void* viewer, int anchor)
{
    withMiniMap(viewer, [anchor](GisMiniMap& map) { map.setAnchor(GisMiniMapAnchor(anchorValue(anchor))); });
}

void VantrelViewer_SetMiniMapBackgroundColor(void* viewer, uint32_t color)
{
    withMiniMap(viewer, [color](GisMiniMap& map) { map.setMapBackgroundColor(argbColor(color)); });
}

void VantrelViewer_SetScaleBarVisible(void* viewer, bool visible)
{
    withScaleBar(viewer, [visible](GisScaleBar& bar) {
        bar.setVisible(visible);
        bar.raise();
    });
}

bool VantrelViewer_GetScaleBarVisible(void* viewer)
{
    if (!viewer)
        return false;
    const GisScaleBar* bar = existingScaleBar(viewer);
    return bar && isShownOverViewer(*bar);
}

void VantrelViewer_SetScaleBarAnchor(void* viewer, int anchor)
{
    withScaleBar(viewer, [anchor](GisScaleBar& bar) { bar.setAnchor(GisScaleBarAnchor(anchorValue(anchor))); });
}

void VantrelViewer_SetScaleBarColors(void* viewer, uint32_t background, uint32_t line, uint32_t text)
{
    withScaleBar(viewer, [=](GisScaleBar& bar) {
        bar.setMapBackgroundColor(argbColor(background));
        bar.setLineColor(argbColor(line));
        bar.setTextColor(argbColor(text));
    });
}

bool VantrelViewer_SetOverlayPoint(void* handle, const wchar_t* id, double x, double y, const wchar_t* styleJson)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !std::isfinite(x) || !std::isfinite(y))
        return false;
    try {
        const QString key = hostText(id).trimmed();
        if (key.isEmpty())
            return false;
        const Vantrel::Core::Layers::GisLayerStyle style = styleFromJsonText(styleJson);
        viewerOverlayRecord(viewer);
        PointOverlayWidget* marker = findOverlayPoint(viewer, key);
        const Vantrel::Core::Shapes::GisShapePoint point(x, y);
        if (!marker) {
            marker = new PointOverlayWidget(viewer, point, style);
            marker->hide();
            storeOverlayPoint(viewer, key, marker);
        }
        marker->setPoint(point, style);
        return true;
    } catch (...) {
        return false;
    }
}

bool VantrelViewer_RemoveOverlayShape(void* handle, const wchar_t* id)
{
    if (!handle)
        return false;
    try {
        const QString key = hostText(id).trimmed();
        bool found = false;
        const QPointer<PointOverlayWidget> marker = takeOverlayPoint(viewerFromHandle(handle), key, &found);
        if (!found || !marker)
            return false;
        delete marker.data();
        return true;
    } catch (...) {
        return false;
    }
}

void VantrelViewer_ClearOverlayShapes(void* handle)
{
    if (!handle)
        return;
    try {
        const auto markers = takeOverlayPoints(viewerFromHandle(handle));
        for (const QPointer<PointOverlayWidget>& marker : markers)
            delete marker.data();
    } catch (...) {
    }
}

} // extern "C"
