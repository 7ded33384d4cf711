#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QString>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer::Loading {
struct LayerLoadOptions;
} // namespace Vantrel::Viewer::Loading

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// What the window shell's toolbars share: their loads.
namespace Vantrel::Viewer::Interop {

// The load options of the shell's own loads: R-tree type, a feature source,
// the default style applied, read from the "defaultStyle" object.
VANTREL_VIEWER_EXPORT Loading::LayerLoadOptions shellLoadOptions(const QJsonObject& defaultStyle,
                                                                 bool useSpatialIndex);

// Loads a file into the viewer (with the given options, or the default ones
// when null) and returns the layer it added at index 0. A load that reports
// success but left no new top layer (rejected, or the list changed while the
// load processed events) returns null with an error text, so the shell's
// toolbars never rename or restyle an older layer.
VANTREL_VIEWER_EXPORT Core::Layers::GisLayer* addShellLayerFromPath(GisViewer* viewer, const QString& path,
                                                                    const Loading::LayerLoadOptions* options,
                                                                    QString* errorMessage);

} // namespace Vantrel::Viewer::Interop
