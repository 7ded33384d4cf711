#include "viewer/interop/LayerStyleJson.h"
#include "viewer/interop/TopologyInputs.h"
#include "viewer/interop/TopologyOperations.h"
#include "viewer/interop/VantrelViewerGeometry.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "viewer/widget/GisViewer.h"

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;

namespace {

enum class LayerKind { Polygon, Polyline };

// Adds the parts as a new in-memory layer: 0 when the viewer took it, else -1.
int addPartsLayer(GisViewer& viewer, LayerKind kind, const wchar_t* layerName, const char* defaultName,
                  const std::optional<Parts>& parts, const wchar_t* styleJson)
{
    if (!parts || parts->isEmpty())
        return -1;
    const auto style = styleFromJsonText(styleJson);
    const QString name = layerNameOrDefault(layerName, defaultName);
    return kind == LayerKind::Polygon ? viewer.addPolygonLayer(name, *parts, style, nullptr)
                                      : viewer.addPolylineLayer(name, *parts, style, nullptr);
}

std::optional<Parts> polygonParts(const std::unique_ptr<GisShape>& shape)
{
    if (const GisShapePolygon* polygon = nonEmptyPolygon(shape.get()))
        return polygon->parts();
    return std::nullopt;
}

int overlayLayer(RingOverlay overlay, const char* defaultName, void* viewer, const wchar_t* layerName,
                 const double* a, int aCount, const double* b, int bCount, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return addPartsLayer(target, LayerKind::Polygon, layerName, defaultName,
                             polygonParts(overlayRings(overlay, a, aCount, b, bCount)), styleJson);
    });
}

int arcLayer(ArcOperation operation, const char* defaultName, void* viewer, const wchar_t* layerName,
             const double* arc, int arcCount, const double* others, const int* otherCounts, int otherCount,
             const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        const auto result = arcOperation(operation, arc, arcCount, others, otherCounts, otherCount);
        std::optional<Parts> parts;
        if (result && !result->isEmpty())
            parts = result->parts();
        return addPartsLayer(target, LayerKind::Polyline, layerName, defaultName, parts, styleJson);
    });
}

int bufferLayer(const char* defaultName, void* viewer, const wchar_t* layerName,
                const std::unique_ptr<GisShape>& shape, double distance, int segments, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        if (!shape)
            return -1;
        return addPartsLayer(target, LayerKind::Polygon, layerName, defaultName,
                             polygonParts(bufferShape(*shape, distance, segments)), styleJson);
    });
}

bool bufferOverlay(void* handle, const std::unique_ptr<GisShape>& shape, double distance, int segments,
                   const wchar_t* styleJson) noexcept
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer || !shape)
        return false;
    try {
        std::unique_ptr<GisShape> result = bufferShape(*shape, distance, segments);
        if (!result || result->isEmpty())
            return false;
        viewer->addOwnedShape(std::move(result), styleFromJsonText(styleJson));
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Shape>
std::unique_ptr<GisShape> owned(const std::optional<Shape>& shape)
{
    return shape ? std::make_unique<Shape>(*shape) : nullptr;
}

std::unique_ptr<GisShape> pointShape(double x, double y)
{
    return std::make_unique<GisShapePoint>(x, y);
}

} // namespace

extern "C" {

int VantrelViewer_AddPolygonUnionLayer(void* viewer, const wchar_t* layerName, const double* a, int aCount,
                                       const double* b, int bCount, const wchar_t* styleJson)
{
    return overlayLayer(RingOverlay::Union, "Union Result", viewer, layerName, a, aCount, b, bCount, styleJson);
}

int VantrelViewer_AddPolygonIntersectionLayer(void* viewer, const wchar_t* layerName, const double* a, int aCount,
                                              const double* b, int bCount, const wchar_t* styleJson)
{
    return overlayLayer(RingOverlay::Intersection, "Intersection Result", viewer, layerName, a, aCount, b, bCount,
                        styleJson);
}

int VantrelViewer_AddPolygonDifferenceLayer(void* viewer, const wchar_t* layerName, const double* a, int aCount,
                                            const double* b, int bCount, const wchar_t* styleJson)
{
    return overlayLayer(RingOverlay::Difference, "Difference Result", viewer, layerName, a, aCount, b, bCount,
                        styleJson);
}

int VantrelViewer_AddPolygonSymmetricalDifferenceLayer(void* viewer, const wchar_t* layerName, const double* a,
                                                       int aCount, const double* b, int bCount,
                                                       const wchar_t* styleJson)
{
    return overlayLayer(RingOverlay::SymmetricalDifference, "SymDifference Result", viewer, layerName, a, aCount, b,
                        bCount, styleJson);
}

int VantrelViewer_AddPolygonConvexHullTwoLayer(void* viewer, const wchar_t* layerName, const double* a, int aCount,
                                               const double* b, int bCount, const wchar_t* styleJson)
{
    return overlayLayer(RingOverlay::ConvexHull, "Convex Hull", viewer, layerName, a, aCount, b, bCount, styleJson);
}

int VantrelViewer_AddPolygonUnionOnListLayer(void* viewer, const wchar_t* layerName, const double* xy,
                                             const int* counts, int partCount, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return addPartsLayer(target, LayerKind::Polygon, layerName, "UnionOnList Result",
                             polygonParts(unionRingList(xy, counts, partCount)), styleJson);
    });
}

int VantrelViewer_AddPolygonConvexHullLayer(void* viewer, const wchar_t* layerName, const double* ring, int count,
                                            const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return addPartsLayer(target, LayerKind::Polygon, layerName, "Convex Hull",
                             polygonParts(convexHullOfRing(ring, count)), styleJson);
    });
}

int VantrelViewer_AddPolygonFindAndDeleteLoopsLayer(void* viewer, const wchar_t* layerName, const double* xy,
                                                    const int* counts, int partCount, const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return addPartsLayer(target, LayerKind::Polygon, layerName, "FindAndDeleteLoops Result",
                             polygonParts(findAndDeleteLoops(xy, counts, partCount)), styleJson);
    });
}

int VantrelViewer_AddPolygonSplitByArcLayer(void* viewer, const wchar_t* layerName, const double* ring,
                                            int ringCount, const double* arc, int arcCount,
                                            const wchar_t* styleJson)
{
    return readViewer(viewer, -1, [&](GisViewer& target) {
        return addPartsLayer(target, LayerKind::Polygon, layerName, "SplitByArc Result",
                             splitRingByArc(ring, ringCount, arc, arcCount), styleJson);
    });
}

int VantrelViewer_AddArcMakeConnectedLayer(void* viewer, const wchar_t* layerName, const double* arc, int arcCount,
                                           const double* others, const int* otherCounts, int otherCount,
                                           const wchar_t* styleJson)
{
    return arcLayer(ArcOperation::MakeConnected, "Connected Arc", viewer, layerName, arc, arcCount, others,
                    otherCounts, otherCount, styleJson);
}

int VantrelViewer_AddArcSplitOnCrossLayer(void* viewer, const wchar_t* layerName, const double* arc, int arcCount,
                                          const double* others, const int* otherCounts, int otherCount,
                                          const wchar_t* styleJson)
{
    return arcLayer(ArcOperation::SplitOnCross, "Split Arc Result", viewer, layerName, arc, arcCount, others,
                    otherCounts, otherCount, styleJson);
}

int VantrelViewer_AddPointBufferLayer(void* viewer, const wchar_t* layerName, double x, double y, double distance,
                                      int segments, const wchar_t* styleJson)
{
    return bufferLayer("Point Buffer", viewer, layerName, pointShape(x, y), distance, segments, styleJson);
}

int VantrelViewer_AddPolylineBufferLayer(void* viewer, const wchar_t* layerName, const double* line, int count,
                                         double distance, int segments, const wchar_t* styleJson)
{
    return bufferLayer("Polyline Buffer", viewer, layerName, owned(linePolyline(line, count)), distance, segments,
                       styleJson);
}

int VantrelViewer_AddPolygonBufferLayer(void* viewer, const wchar_t* layerName, const double* ring, int count,
                                        double distance, int segments, const wchar_t* styleJson)
{
    return bufferLayer("Polygon Buffer", viewer, layerName, owned(ringPolygon(ring, count)), distance, segments,
                       styleJson);
}

bool VantrelViewer_AddPointBufferShape(void* viewer, double x, double y, double distance, int segments,
                                       const wchar_t* styleJson)
{
    return bufferOverlay(viewer, pointShape(x, y), distance, segments, styleJson);
}

bool VantrelViewer_AddPolylineBufferShape(void* viewer, const double* line, int count, double distance, int segments,
                                          const wchar_t* styleJson)
{
    return bufferOverlay(viewer, owned(linePolyline(line, count)), distance, segments, styleJson);
}

bool VantrelViewer_AddPolygonBufferShape(void* viewer, const double* ring, int count, double distance, int segments,
                                         const wchar_t* styleJson)
{
    return bufferOverlay(viewer, owned(ringPolygon(ring, count)), distance, segments, styleJson);
}

} // extern "C"
