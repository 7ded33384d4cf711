#pragma once

#include "core/services/routing/RoutingGraph.h"
#include "vantrel.formats_export.h"

#include <QtGlobal>

namespace Vantrel::Formats::Common::Gdal {

// A routing graph imported from a vector dataset, with what was used and
// what was passed over.
struct VANTREL_FORMATS_EXPORT GdalRoutingGraphBuildResult {
    Core::Routing::RoutingGraph graph;
    // Features the dataset reader went through, with or without geometry.
    qint64 featuresRead = 0;
    // Line parts that gave at least one segment.
    qint64 polylinesAccepted = 0;
    // Features whose shape is not a line.
    qint64 skippedNonPolyline = 0;
    // Line parts with fewer than two points or with zero-length segments only.
    qint64 skippedInvalidPolyline = 0;

    // No node or no edge: nothing to route on.
    bool isEmpty() const;
};

} // namespace Vantrel::Formats::Common::Gdal
