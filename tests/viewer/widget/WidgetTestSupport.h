#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Tests {

// Records the names of the widget's signals in emission order (every signal
// of the meta-object, through its method index).
class SignalRecorder : public QObject {
public:
    explicit SignalRecorder(GisViewer& viewer);
    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;

    QStringList names;
    // Arguments of the last visibleExtentChanged and zoomChanged.
    Core::Shapes::GisExtent lastExtent;
    double lastZoom = -1.0;

private:
    GisViewer& m_viewer;
    int m_first = 0;
};

// Runs a GDAL command-line tool; true when it exits with 0.
bool runGdalTool(const QString& program, const QStringList& arguments, QString* output = nullptr);

// Fixture files made in the folder: a GeoJSON of two lines in EPSG:4326,
// its EPSG:3857 copy, an unnamed roads.shp and a 4x4 world GeoTIFF in EPSG:4326.
struct WidgetFixtures {
    QString geoJson4326;
    QString geoJson3857;
    QString roadsShp;
    QString worldTiff;
};
bool makeFixtures(const QString& folder, WidgetFixtures& fixtures);

} // namespace Vantrel::Viewer::Tests
