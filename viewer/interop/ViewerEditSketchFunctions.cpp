// Edit snapping and the interactive edit sketch for C hosts.
#include "viewer/interop/VantrelViewer.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "viewer/widget/GisViewer.h"

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;

extern "C" {

void VantrelViewer_SetEditSnappingEnabled(void* viewer, bool enabled)
{
    if (GisViewer* v = viewerFromHandle(viewer))
        v->setEditSnappingEnabled(enabled);
}

bool VantrelViewer_GetEditSnappingEnabled(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v && v->editSnappingEnabled();
}

void VantrelViewer_SetEditSnappingTolerancePixels(void* viewer, double pixels)
{
    if (GisViewer* v = viewerFromHandle(viewer))
        v->setEditSnappingTolerancePixels(pixels);
}

double VantrelViewer_GetEditSnappingTolerancePixels(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v ? v->editSnappingTolerancePixels() : 0.0;
}

bool VantrelViewer_HasActiveEditSketch(void* viewer)
{
    GisViewer* v = viewerFromHandle(viewer);
    return v && v->hasActiveEditSketch();
}

void VantrelViewer_CancelEditSketch(void* viewer)
{
    if (GisViewer* v = viewerFromHandle(viewer))
        v->cancelEditSketch();
}

} // extern "C"
