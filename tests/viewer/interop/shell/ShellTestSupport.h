#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

#include <initializer_list>
#include <memory>

class QAction;
class QToolBar;
class QWidget;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Tests {

// A main window whose central widget is a viewer, as the window shell builds it.
struct ShellWindow {
    ShellWindow();
    // Shows the window once its panels are built, so that simulated clicks
    // reach laid-out widgets.
    void show();
    std::unique_ptr<QMainWindow> window;
    GisViewer* viewer = nullptr;
};

// Latin-1 texts as a list.
QStringList names(std::initializer_list<const char*> texts);

// Adds an in-memory polygon layer (a unit square at the offset) at index 0.
void addSquareLayer(GisViewer& viewer, const QString& name, double offset = 0.0, bool visible = true);

// The toolbar holding an action with this text, among the window's toolbars.
QToolBar* toolbarWithAction(QMainWindow& window, const QString& text);
QAction* actionByText(QToolBar* toolbar, const QString& text);
// The toolbar's entries in order: an action's text, "|" for a separator,
// "<Class>" for a widget.
QStringList toolbarEntries(QToolBar* toolbar);
// The widgets placed in the toolbar, in order.
QList<QWidget*> toolbarWidgets(QToolBar* toolbar);

// GeoJSON of `count` small squares in EPSG:3857 laid out in rows.
bool writeSquaresGeoJson(const QString& path, int count);
// GeoJSON of one feature whose geometry is empty.
bool writeEmptyGeometryGeoJson(const QString& path);
// Converts with ogr2ogr; true on success.
bool convertWithOgr2ogr(const QString& source, const QString& target, const QString& driver);

} // namespace Vantrel::Viewer::Tests
