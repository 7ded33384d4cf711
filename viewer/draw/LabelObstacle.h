#pragma once

#include "vantrel.viewer_export.h"

#include <QRectF>
#include <QString>

namespace Vantrel::Viewer::Labeling {

// A rectangle labels should keep clear of. An obstacle with the candidate's
// own layerName and featureId never counts against that candidate.
struct VANTREL_VIEWER_EXPORT LabelObstacle {
    QRectF bounds;
    QString layerName;
    int featureId = -1;
    // Counts only above 0.
    double weight = 1.0;

    // weight above 0, bounds of positive size with finite edges.
    bool isValid() const;
};

} // namespace Vantrel::Viewer::Labeling
