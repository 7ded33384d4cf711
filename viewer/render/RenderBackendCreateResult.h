#pragma once

#include "viewer/render/IRenderBackend.h"

#include <QString>

#include <memory>

namespace Vantrel::Viewer::Rendering {

// A created back end and how it relates to what was asked for.
struct RenderBackendCreateResult {
    std::unique_ptr<IRenderBackend> backend; // never null
    QString requested;   // "Qt Painter", "Skia CPU", "Skia GPU", "Auto hardware" or "Auto software"
    QString backendName; // capabilities().name of the back end
    QString diagnostic;  // why the back end differs from the request; empty when it does not
    bool fallback = false;
};

} // namespace Vantrel::Viewer::Rendering
