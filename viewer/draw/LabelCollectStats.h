#pragma once

#include <QtGlobal>

namespace Vantrel::Viewer::Labeling {

// What the label collection of one layer pass did, zeroed by the caller
// before the first feature. The two limits are set by the caller (0: none);
// the times are summed per category for the pass diagnostics.
struct LabelCollectStats {
    int attempted = 0;
    int geometryDecoded = 0;
    int attributesRead = 0;
    int candidates = 0;
    int obstacles = 0;
    int obstaclesSkipped = 0;
    int obstacleLimit = 0;
    int alternatives = 0;
    int rejected = 0;
    int textRejected = 0;
    int tinyTextRejected = 0;
    int limitRejected = 0;
    int limit = 0;
    qint64 collectMs = 0;
    qint64 collectNs = 0;
    qint64 attributeNs = 0;
    qint64 fontNs = 0;
    qint64 placementNs = 0;
};

} // namespace Vantrel::Viewer::Labeling
