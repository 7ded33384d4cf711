#pragma once

#include <QString>
#include <QtGlobal>

namespace Vantrel::Viewer::Rendering {

// What a back end can do. Every implementation starts from these defaults
// and overwrites what differs.
struct RenderBackendCapabilities {
    QString name;                          // "Qt QPainter", "Skia CPU" or "Skia GPU"
    bool hardwareAccelerated = false;      // draws on the GPU: kept out of parallel tile work
    bool supportsImageTargets = true;      // true for every back end; not read by the viewer
    qint32 maxPolygonBatchParts = 512;     // most parts one polygon batch may hold
    qint32 maxPolygonBatchVertices = 65536; // most vertices one polygon batch may hold
};

} // namespace Vantrel::Viewer::Rendering
