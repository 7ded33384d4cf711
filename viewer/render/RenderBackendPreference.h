#pragma once

#include <QtGlobal>

namespace Vantrel::Viewer::Rendering {

// Which back end the viewer asks for. Values other than 1, 2 and 3 act as Auto.
enum class RenderBackendPreference : qint32 {
    Auto = 0,
    QtPainter = 1,
    SkiaCpu = 2,
    SkiaGpu = 3,
};

} // namespace Vantrel::Viewer::Rendering
