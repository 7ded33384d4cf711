#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

#include <functional>

namespace Vantrel::Viewer {

// How the map widget turns a GDAL line layer into a road graph.
struct VANTREL_VIEWER_EXPORT GisViewerRoutingBuildOptions {
    // Layer units by which line ends are joined; not > 0 (or not finite)
    // lets the build choose from the layer's coordinate system.
    double snapTolerance = 0.0;
    // Direction of roads without a usable one-way value.
    bool bidirectionalByDefault = true;
    QString speedField = QStringLiteral("SPEED");
    QString nameField = QStringLiteral("AD");
    QString oneWayField = QStringLiteral("ONEWAY");
    // Also becomes the widget's default routing speed.
    double defaultSpeedKmh = 50.0;
    // Whole percentages from 0 to 100; may be empty.
    std::function<void(int)> progress;
};

} // namespace Vantrel::Viewer
