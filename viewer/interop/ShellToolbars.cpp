#include "viewer/interop/ShellToolbars.h"

#include "core/layers/layers/GisLayer.h"
#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/ShellSupport.h"
#include "viewer/interop/ToolbarIcon.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerOverlayRegistry.h"
#include "viewer/interop/controls/GisMeasureTool.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QActionGroup>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>

#include <memory>
#include <optional>

namespace Vantrel::Viewer::Interop {
namespace {

using Controls::Measure::GisMeasureTool;
using Core::Layers::GisLayerStyle;

// A navigation or measure action: its text is also its tool tip and status tip.
QAction* addToolAction(QToolBar* toolbar, const QString& text, const QString& iconFile, bool checkable)
{
    QAction* action = toolbar->addAction(toolbarIcon(iconFile), text);
    action->setToolTip(text);
    action->setStatusTip(text);
    action->setCheckable(checkable);
    return action;
}

struct StyleCycles {
    QStringList fillColors;
    QStringList outlineColors;
    QList<int> opacities;
    int fillIndex = 0;
    int outlineIndex = 0;
    int opacityIndex = 0;
};

QStringList colourTexts(const QJsonArray& array)
{
    QStringList texts;
    for (const QJsonValue& value : array)
        texts << value.toString();
    return texts;
}

} // namespace

void populateNavigationToolbar(QToolBar* toolbar, GisViewer* viewer)
{
    if (!toolbar || !viewer)
        return;
    QAction* zoomIn = addToolAction(toolbar, QStringLiteral("Zoom In"), QStringLiteral("ZoomIn.svg"), false);
    QAction* zoomOut = addToolAction(toolbar, QStringLiteral("Zoom Out"), QStringLiteral("ZoomOut.svg"), false);
    QAction* full = addToolAction(toolbar, QStringLiteral("Full Extent"), QStringLiteral("FullExtent.svg"), false);
    toolbar->addSeparator();
    QAction* zoomRect =
        addToolAction(toolbar, QStringLiteral("Zoom Rect"), QStringLiteral("RectangularZoom.svg"), true);
    QAction* pan = addToolAction(toolbar, QStringLiteral("Pan"), QStringLiteral("Pan.svg"), true);

    auto* group = new QActionGroup(toolbar);
    group->setExclusive(true);
    group->addAction(zoomRect);
    group->addAction(pan);

    QObject::connect(zoomIn, &QAction::triggered, viewer, [viewer] { viewer->zoomIn(2.0); });
    QObject::connect(zoomOut, &QAction::triggered, viewer, [viewer] { viewer->zoomOut(2.0); });
    QObject::connect(full, &QAction::triggered, viewer, [viewer] { viewer->fullExtent(); });
    QObject::connect(zoomRect, &QAction::triggered, viewer,
                     [viewer] { viewer->setActiveTool(GisViewerTool::ZoomBox); });
    QObject::connect(pan, &QAction::triggered, viewer, [viewer] { viewer->setActiveTool(GisViewerTool::Pan); });
    // Marking does not trigger, so building leaves the viewer's tool alone.
    pan->setChecked(true);
}

QToolBar* createMeasureToolbar(QMainWindow* window, GisViewer* viewer)
{
    if (!window || !viewer)
        return nullptr;
    // The viewer's one measure tool, the one its C measure functions read.
    const QPointer<GisMeasureTool> tool(measureToolForViewer(viewer));
    if (!tool)
        return nullptr;

    auto* toolbar = new QToolBar(window);
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window->addToolBar(toolbar);

    QAction* pan = addToolAction(toolbar, QStringLiteral("Pan"), QStringLiteral("Pan.svg"), true);
    QAction* distance = addToolAction(toolbar, QStringLiteral("Distance"), QStringLiteral("MeasureDistance.svg"), true);
    QAction* area = addToolAction(toolbar, QStringLiteral("Area"), QStringLiteral("MeasureArea.svg"), true);
    auto* group = new QActionGroup(toolbar);
    group->setExclusive(true);
    for (QAction* action : {pan, distance, area})
        group->addAction(action);
    toolbar->addSeparator();
    QAction* clear = addToolAction(toolbar, QStringLiteral("Clear"), QStringLiteral("Delete.svg"), false);
    QAction* full = addToolAction(toolbar, QStringLiteral("Full Extent"), QStringLiteral("FullExtent.svg"), false);

    // The tool can be deleted with the viewer's records: then the actions
    // reach nothing of it.
    QObject::connect(pan, &QAction::triggered, viewer, [viewer, tool] {
        if (tool)
            tool->setActive(false);
        viewer->setActiveTool(GisViewerTool::Pan);
    });
    QObject::connect(distance, &QAction::triggered, tool, [viewer, tool] {
        viewer->setActiveTool(GisViewerTool::Pan);
        tool->startDistance();
    });
    QObject::connect(area, &QAction::triggered, tool, [viewer, tool] {
        viewer->setActiveTool(GisViewerTool::Pan);
        tool->startArea();
    });
    QObject::connect(clear, &QAction::triggered, tool, [tool] { tool->clear(); });
    QObject::connect(full, &QAction::triggered, viewer, [viewer] { viewer->fullExtent(); });

    pan->setChecked(true);
    viewer->setActiveTool(GisViewerTool::Pan);
    return toolbar;
}

bool createLayerManagementToolbar(QMainWindow* window, GisViewer* viewer, const QString& json)
{
    if (!window || !viewer)
        return false;
    const std::optional<QJsonObject> root = jsonObjectFromText(json);
    if (!root)
        return false;
    QList<LayerToolbarEntry> entries;
    for (const QJsonValue& element : root->value(QStringLiteral("layers")).toArray()) {
        const QJsonObject object = element.toObject();
        LayerToolbarEntry entry;
        entry.name = object.value(QStringLiteral("name")).toString().trimmed();
        entry.path = object.value(QStringLiteral("path")).toString().trimmed();
        const QJsonValue style = object.value(QStringLiteral("style"));
        if (style.isObject())
            entry.style = styleFromJson(style.toObject(), GisLayerStyle());
        if (entry.name.isEmpty() || entry.path.isEmpty())
            return false;
        entries << entry;
    }
    if (entries.isEmpty())
        return false;

    auto* toolbar = new QToolBar(window);
    toolbar->setMovable(false);
    window->addToolBar(toolbar);

    for (const LayerToolbarEntry& entry : std::as_const(entries)) {
        QAction* add = toolbar->addAction(QStringLiteral("Add %1").arg(entry.name));
        QObject::connect(add, &QAction::triggered, viewer, [viewer, entry] {
            if (viewer->mapLayerByName(entry.name))
                return;
            QString error;
            if (Core::Layers::GisLayer* layer = addShellLayerFromPath(viewer, entry.path, nullptr, &error)) {
                layer->setName(entry.name);
                layer->style() = entry.style;
                viewer->refreshLayers();
            }
        });
    }
    toolbar->addSeparator();
    for (const LayerToolbarEntry& entry : std::as_const(entries)) {
        QAction* remove = toolbar->addAction(QStringLiteral("Remove %1").arg(entry.name));
        const QString name = entry.name;
        QObject::connect(remove, &QAction::triggered, viewer, [viewer, name] { viewer->removeLayerByName(name); });
    }
    toolbar->addSeparator();
    QAction* clear = toolbar->addAction(QStringLiteral("Clear Layers"));
    QObject::connect(clear, &QAction::triggered, viewer, [viewer] { viewer->clearLayers(); });
    return true;
}

bool createLayerStyleToolbar(QMainWindow* window, GisViewer* viewer, const QString& json)
{
    if (!window || !viewer)
        return false;
    const std::optional<QJsonObject> root = jsonObjectFromText(json);
    if (!root)
        return false;
    auto cycles = std::make_shared<StyleCycles>();
    cycles->fillColors = colourTexts(root->value(QStringLiteral("fillColors")).toArray());
    cycles->outlineColors = colourTexts(root->value(QStringLiteral("outlineColors")).toArray());
    for (const QJsonValue& value : root->value(QStringLiteral("opacities")).toArray())
        cycles->opacities << value.toInt(0);
    if (cycles->fillColors.isEmpty() || cycles->outlineColors.isEmpty() || cycles->opacities.isEmpty())
        return false;

    auto* toolbar = new QToolBar(QStringLiteral("Layer Style"), window);
    toolbar->setMovable(false);
    QAction* fill = toolbar->addAction(QStringLiteral("Change Fill"));
    QAction* outline = toolbar->addAction(QStringLiteral("Change Outline"));
    QAction* opacity = toolbar->addAction(QStringLiteral("Change Opacity"));
    toolbar->addSeparator();
    QAction* refresh = toolbar->addAction(QStringLiteral("Refresh Layer"));
    window->addToolBar(Qt::TopToolBarArea, toolbar);

    // Each index advances before use, so the first press applies entry 1.
    QObject::connect(fill, &QAction::triggered, viewer, [viewer, cycles] {
        Core::Layers::GisLayer* layer = viewer->mapLayerAt(0);
        if (!layer)
            return;
        cycles->fillIndex = (cycles->fillIndex + 1) % cycles->fillColors.size();
        layer->style().setFillColor(cycles->fillColors.at(cycles->fillIndex));
    });
    QObject::connect(outline, &QAction::triggered, viewer, [viewer, cycles] {
        Core::Layers::GisLayer* layer = viewer->mapLayerAt(0);
        if (!layer)
            return;
        cycles->outlineIndex = (cycles->outlineIndex + 1) % cycles->outlineColors.size();
        layer->style().setLineColor(cycles->outlineColors.at(cycles->outlineIndex));
        layer->style().setLineWidth(cycles->outlineIndex == 0 ? 0.9f : 1.6f);
    });
    QObject::connect(opacity, &QAction::triggered, viewer, [viewer, cycles] {
        Core::Layers::GisLayer* layer = viewer->mapLayerAt(0);
        if (!layer)
            return;
        cycles->opacityIndex = (cycles->opacityIndex + 1) % cycles->opacities.size();
        layer->style().setFillOpacity(cycles->opacities.at(cycles->opacityIndex));
    });
    QObject::connect(refresh, &QAction::triggered, viewer, [viewer] { viewer->refreshLayers(); });

    const QList<QAction*> actions{fill, outline, opacity, refresh};
    const auto updateEnabled = [viewer, actions] {
        const bool hasLayer = viewer->mapLayerAt(0) != nullptr;
        for (QAction* action : actions)
            action->setEnabled(hasLayer);
    };
    updateEnabled();
    QObject::connect(viewer, &GisViewer::layersChanged, toolbar, updateEnabled);
    return true;
}

} // namespace Vantrel::Viewer::Interop
