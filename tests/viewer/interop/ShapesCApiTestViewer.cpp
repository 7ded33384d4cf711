#include "ShapesCApiTestViewer.h"

#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

using Vantrel::Viewer::GisViewer;
using Vantrel::Viewer::Interop::handOutText;

namespace {

GisViewer* widget(void* viewer)
{
    return static_cast<GisViewer*>(viewer);
}

} // namespace

extern "C" {

int testViewerLayerCount(void* viewer)
{
    return widget(viewer)->layerCount();
}

int testViewerLayerName(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    const auto* layer = widget(viewer)->mapLayerAt(layerIndex);
    return handOutText(layer ? layer->name() : QString(), buffer, capacity);
}

int testViewerLayerFeatureCount(void* viewer, int layerIndex)
{
    const auto* layer = dynamic_cast<const Vantrel::Core::Layers::GisLayerVector*>(
        widget(viewer)->mapLayerAt(layerIndex));
    return layer ? layer->count() : -1;
}

int testViewerOverlayShapeCount(void* viewer)
{
    return widget(viewer)->shapeCount();
}

int testViewerTextShapeCount(void* viewer)
{
    // Deletions are deferred: deliver them first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (const QLabel* label : widget(viewer)->findChildren<QLabel*>())
        count += label->property("VantrelTextShape").toBool() ? 1 : 0;
    return count;
}

void testViewerSetViewExtent(void* viewer, double xMin, double yMin, double xMax, double yMax)
{
    widget(viewer)->setViewExtent(Vantrel::Core::Shapes::GisExtent(xMin, yMin, xMax, yMax));
}

void testViewerViewExtent(void* viewer, double* xMin, double* yMin, double* xMax, double* yMax)
{
    const auto extent = widget(viewer)->viewExtent();
    *xMin = extent.xMin();
    *yMin = extent.yMin();
    *xMax = extent.xMax();
    *yMax = extent.yMax();
}

} // extern "C"
