#pragma once

#include "vantrel.formats_export.h"

#include <QString>

#include <functional>

namespace Vantrel::Formats::Common::Gdal {

// How the line features of a vector dataset become a routing graph: which
// source fields carry speed, name and direction, and what to assume without them.
struct VANTREL_FORMATS_EXPORT GdalRoutingGraphBuildOptions {
    // Coordinate units; values that are not > 0 make the graph snap at 1e-9.
    double snapTolerance = 0.0;
    // Direction of roads with a missing or unrecognised one-way value.
    bool twoWayByDefault = true;
    QString speedField = QStringLiteral("SPEED"); // km/h
    QString nameField = QStringLiteral("AD");
    QString oneWayField = QStringLiteral("ONEWAY");
    double defaultSpeedKmh = 50.0;
    // Whole percentages from 0 to 100; may be empty.
    std::function<void(int)> progress;
};

} // namespace Vantrel::Formats::Common::Gdal
