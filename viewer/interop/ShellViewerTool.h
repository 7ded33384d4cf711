#pragma once

#include "viewer/widget/GisViewerTool.h"

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

namespace Vantrel::Viewer::Interop {

// Gives the viewer an interaction tool from a shell toolbar.
void setShellViewerTool(GisViewer* viewer, GisViewerTool tool);

} // namespace Vantrel::Viewer::Interop
