#pragma once

#include "viewer/render/RenderBackendKind.h"

#include <QString>

namespace Vantrel::Viewer::Rendering {

// One row of the back end availability report.
struct RenderBackendAvailability {
    RenderBackendKind kind = RenderBackendKind::QtPainter;
    QString name;
    bool available = false;
    bool hardware = false; // a GPU back end
    QString detail;
};

} // namespace Vantrel::Viewer::Rendering
