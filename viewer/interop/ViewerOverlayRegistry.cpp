#include "viewer/interop/ViewerOverlayRegistry.h"

#include "viewer/interop/PointOverlayWidget.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/interop/controls/GisMiniMap.h"
#include "viewer/interop/controls/GisScaleBar.h"
#include "viewer/widget/GisViewer.h"

#include <utility>

namespace Vantrel::Viewer::Interop {

using Controls::Measure::GisMeasureTool;
using Controls::Minimap::GisMiniMap;
using Controls::ScaleBar::GisScaleBar;

ViewerOverlayRegistry& viewerOverlayRegistry()
{
    static ViewerOverlayRegistry registry;
    return registry;
}

ViewerOverlayRecord& viewerOverlayRecord(QWidget* viewer)
{
    ViewerOverlayRegistry& registry = viewerOverlayRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.records[viewer];
}

ViewerOverlayRecord* findViewerOverlayRecord(QWidget* viewer)
{
    ViewerOverlayRegistry& registry = viewerOverlayRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.records.find(viewer);
    return it == registry.records.end() ? nullptr : &it->second;
}

GisScaleBar* scaleBarForViewer(GisViewer* viewer)
{
    if (!viewer)
        return nullptr;
    ViewerOverlayRecord& record = viewerOverlayRecord(viewer);
    if (!record.scaleBar) {
        auto* bar = new GisScaleBar(viewer);
        bar->setViewer(viewer);
        bar->setAnchor(Controls::ScaleBar::GisScaleBarAnchor::BottomRight);
        record.scaleBar = bar;
    }
    return record.scaleBar.data();
}

GisMiniMap* miniMapForViewer(GisViewer* viewer)
{
    if (!viewer)
        return nullptr;
    ViewerOverlayRecord& record = viewerOverlayRecord(viewer);
    if (!record.miniMap) {
        auto* map = new GisMiniMap(viewer);
        map->setViewer(viewer);
        map->setAnchor(Controls::Minimap::GisMiniMapAnchor::TopRight);
        record.miniMap = map;
    }
    return record.miniMap.data();
}

GisMeasureTool* measureToolForViewer(GisViewer* viewer)
{
    if (!viewer)
        return nullptr;
    ViewerOverlayRecord& record = viewerOverlayRecord(viewer);
    if (!record.measureTool) {
        auto* tool = new GisMeasureTool(viewer);
        tool->setViewer(viewer);
        record.measureTool = tool;
    }
    return record.measureTool.data();
}

PointOverlayWidget* findOverlayPoint(QWidget* viewer, const QString& id)
{
    ViewerOverlayRegistry& registry = viewerOverlayRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.records.find(viewer);
    return it == registry.records.end() ? nullptr : it->second.overlayPoints.value(id).data();
}

void storeOverlayPoint(QWidget* viewer, const QString& id, PointOverlayWidget* marker)
{
    ViewerOverlayRegistry& registry = viewerOverlayRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.records[viewer].overlayPoints.insert(id, QPointer<PointOverlayWidget>(marker));
}

QPointer<PointOverlayWidget> takeOverlayPoint(QWidget* viewer, const QString& id, bool* found)
{
    ViewerOverlayRegistry& registry = viewerOverlayRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.records.find(viewer);
    const bool has = it != registry.records.end() && it->second.overlayPoints.contains(id);
    if (found)
        *found = has;
    return has ? it->second.overlayPoints.take(id) : QPointer<PointOverlayWidget>();
}

QHash<QString, QPointer<PointOverlayWidget>> takeOverlayPoints(QWidget* viewer)
{
    ViewerOverlayRegistry& registry = viewerOverlayRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto it = registry.records.find(viewer);
    if (it == registry.records.end())
        return {};
    return std::exchange(it->second.overlayPoints, {});
}

void removeViewerOverlays(QWidget* viewer)
{
    if (!viewer)
        return;
    QPointer<GisScaleBar> scaleBar;
    QPointer<GisMiniMap> miniMap;
    QPointer<GisMeasureTool> measureTool;
    QHash<QString, QPointer<PointOverlayWidget>> points;
    {
        ViewerOverlayRegistry& registry = viewerOverlayRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto it = registry.records.find(viewer);
        if (it == registry.records.end())
            return;
        scaleBar = it->second.scaleBar;
        miniMap = it->second.miniMap;
        measureTool = it->second.measureTool;
        points = it->second.overlayPoints;
        registry.records.erase(it);
    }
    // Guarded copies: a widget already gone is skipped, none is deleted twice.
    delete scaleBar.data();
    delete miniMap.data();
    delete measureTool.data();
    for (const QPointer<PointOverlayWidget>& point : std::as_const(points))
        delete point.data();
}

} // namespace Vantrel::Viewer::Interop
