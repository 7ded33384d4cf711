#pragma once

#include "vantrel.viewer_export.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

namespace Vantrel::Viewer::Labeling {

// One possible position of a candidate's label, in widget pixels.
struct VANTREL_VIEWER_EXPORT LabelPlacementAlternative {
    int position = 0;
    QPointF anchor;
    QRectF bounds;
    QPolygonF path;
    double rotationDegrees = 0.0;
    // Tried in ascending cost; index breaks ties.
    double cost = 0.0;
    int index = 0;

    // bounds has positive size and finite edges.
    bool isValid() const;
};

} // namespace Vantrel::Viewer::Labeling
