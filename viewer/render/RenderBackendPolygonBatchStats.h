#pragma once

#include <QRectF>
#include <QtGlobal>

namespace Vantrel::Viewer::Rendering {

// What the last flushed polygon batch cost. The all-zero record (valid false)
// means "nothing to report"; the Qt Painter back end always returns it.
struct RenderBackendPolygonBatchStats {
    bool valid = false;
    bool fillPass = false;
    bool strokePass = false;
    bool fillAntialiased = false;
    bool strokeAntialiased = false;
    bool semiTransparentSourceFill = false;
    bool denseFillWithoutAntialiasing = false;
    QRectF pathBounds;
    qint64 reportedNs = 0;
    qint64 detachNs = 0;
    qint64 fillNs = 0;
    qint64 strokeNs = 0;
};

} // namespace Vantrel::Viewer::Rendering
