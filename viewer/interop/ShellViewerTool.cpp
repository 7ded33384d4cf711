#include "viewer/interop/ShellViewerTool.h"

#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer::Interop {

void setShellViewerTool(GisViewer* viewer, GisViewerTool tool)
{
    if (!viewer)
        return;
    // The widget's tool switch is not available yet; nothing to change.
    (void)tool;
}

} // namespace Vantrel::Viewer::Interop
