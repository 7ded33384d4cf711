#pragma once

#include <QtGlobal>

namespace Vantrel::Viewer::Rendering {

// What kind of back end an IRenderBackend is.
enum class RenderBackendKind : qint32 {
    QtPainter = 0,
    SkiaCpu = 1,
    SkiaGpu = 2,
};

} // namespace Vantrel::Viewer::Rendering
