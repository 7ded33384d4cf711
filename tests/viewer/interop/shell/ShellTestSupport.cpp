#include "ShellTestSupport.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QCoreApplication>
#include <QToolBar>

namespace Vantrel::Viewer::Tests {

using Core::Layers::GisLayerVector;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapePolygon;

QStringList names(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromLatin1(text);
    return list;
}

ShellWindow::ShellWindow() : window(std::make_unique<QMainWindow>())
{
    window->resize(900, 600);
    viewer = new GisViewer;
    window->setCentralWidget(viewer);
}

void ShellWindow::show()
{
    // The viewer is a GL widget, which the offscreen platform cannot expose:
    // lay everything out as shown without putting it on a screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    QCoreApplication::processEvents();
}

void addSquareLayer(GisViewer& viewer, const QString& name, double offset, bool visible)
{
    auto layer = std::make_unique<GisLayerVector>();
    layer->setName(name);
    layer->setVisible(visible);
    auto polygon = std::make_unique<GisShapePolygon>();
    polygon->parts().append({GisShapePoint(offset, offset), GisShapePoint(offset + 1, offset),
                             GisShapePoint(offset + 1, offset + 1), GisShapePoint(offset, offset + 1),
                             GisShapePoint(offset, offset)});
    layer->addShape(std::move(polygon));
    viewer.addLayer(std::move(layer));
}

QToolBar* toolbarWithAction(QMainWindow& window, const QString& text)
{
    for (QToolBar* toolbar : window.findChildren<QToolBar*>()) {
        if (actionByText(toolbar, text))
            return toolbar;
    }
    return nullptr;
}

QAction* actionByText(QToolBar* toolbar, const QString& text)
{
    if (!toolbar)
        return nullptr;
    for (QAction* action : toolbar->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList toolbarEntries(QToolBar* toolbar)
{
    QStringList entries;
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator())
            entries << QStringLiteral("|");
        else if (QWidget* widget = toolbar->widgetForAction(action); widget && action->text().isEmpty())
            entries << QStringLiteral("<%1>").arg(QString::fromLatin1(widget->metaObject()->className()));
        else
            entries << action->text();
    }
    return entries;
}

QList<QWidget*> toolbarWidgets(QToolBar* toolbar)
{
    QList<QWidget*> widgets;
    for (QAction* action : toolbar->actions()) {
        QWidget* widget = toolbar->widgetForAction(action);
        if (!action->isSeparator() && widget && action->text().isEmpty())
            widgets << widget;
    }
    return widgets;
}

bool writeSquaresGeoJson(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:3857"}},"features":[)");
    const int perRow = 100;
    for (int i = 0; i < count; ++i) {
        const double x = (i % perRow) * 1000.0;
        const double y = (i / perRow) * 1000.0;
        const QString feature =
            QStringLiteral(R"(%1{"type":"Feature","properties":{"ID":%2},"geometry":{"type":"Polygon",)"
                           R"("coordinates":[[[%3,%4],[%5,%4],[%5,%6],[%3,%6],[%3,%4]]]}})")
                .arg(i == 0 ? QString() : QStringLiteral(","))
                .arg(i)
                .arg(x)
                .arg(y)
                .arg(x + 800.0)
                .arg(y + 800.0);
        file.write(feature.toUtf8());
    }
    file.write("]}");
    return true;
}

bool writeEmptyGeometryGeoJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"type":"FeatureCollection","features":[)"
               R"({"type":"Feature","properties":{"ID":1},"geometry":{"type":"Polygon","coordinates":[]}}]})");
    return true;
}

bool convertWithOgr2ogr(const QString& source, const QString& target, const QString& driver)
{
    QProcess process;
    process.start(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), driver, target, source});
    if (!process.waitForFinished(-1))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace Vantrel::Viewer::Tests
