#pragma once

#include "viewer/render/IRenderBackend.h"
#include "viewer/render/RenderBackendAvailability.h"
#include "viewer/render/RenderBackendCreateResult.h"
#include "viewer/render/RenderBackendPreference.h"

#include "vantrel.viewer_export.h"

#include <QList>

#include <memory>

// Choosing the back end a render draws with. Never fails: whatever is
// asked for, the Qt Painter back end stands in when nothing better exists,
// and the result says why. Callable from any thread.
namespace Vantrel::Viewer::Rendering {

VANTREL_VIEWER_EXPORT RenderBackendCreateResult createRenderBackendWithDiagnostics(
    RenderBackendPreference preference, bool hardwareAcceleration);
VANTREL_VIEWER_EXPORT std::unique_ptr<IRenderBackend> createRenderBackend(
    RenderBackendPreference preference, bool hardwareAcceleration);
// Preference Auto.
VANTREL_VIEWER_EXPORT std::unique_ptr<IRenderBackend> createRenderBackend(bool hardwareAcceleration);

// Qt Painter, Skia CPU and Skia GPU, in that order. The viewer prints each
// row as "%1 | available=%2 | hardware=%3 | %4".
VANTREL_VIEWER_EXPORT QList<RenderBackendAvailability> renderBackendAvailabilityReport();

} // namespace Vantrel::Viewer::Rendering
