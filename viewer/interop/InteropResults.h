#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "vantrel.viewer_export.h"

#include <QJsonArray>
#include <QString>

#include <memory>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// How the viewer's C functions hand results back to the host.
namespace Vantrel::Viewer::Interop {

// Copies at most capacity - 1 wchar_t units and a NUL; returns the full length
// in wchar_t units, so a result not below the capacity tells the host to retry.
VANTREL_VIEWER_EXPORT int copyToCallerBuffer(const QString& text, wchar_t* buffer, int capacity);

// [xMin, yMin, xMax, yMax].
VANTREL_VIEWER_EXPORT QJsonArray extentToJsonArray(const Core::Shapes::GisExtent& extent);

// Hands the layer to the viewer; 0 when the viewer took it (new layers go to
// index 0), -1 otherwise. A layer the viewer did not take is destroyed.
VANTREL_VIEWER_EXPORT int addOwnedLayer(GisViewer* viewer, std::unique_ptr<Core::Layers::GisLayer> layer);

} // namespace Vantrel::Viewer::Interop
