#include "viewer/interop/TopologyInputs.h"
#include "viewer/interop/TopologyOperations.h"
#include "viewer/interop/VantrelViewerGeometry.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "core/spatial/topology/GisTopology.h"

#include <optional>

using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Topology::GisTopology;

namespace {

const QString emptyList = QStringLiteral("[]");

// Hands out the computed array, or "[]" for a null handle, no answer or any
// exception: the host cannot tell a bad argument from an empty result.
template <typename Compute>
int answer(void* viewer, wchar_t* buffer, int capacity, Compute compute) noexcept
{
    try {
        if (viewer) {
            if (const std::optional<QJsonArray> array = compute())
                return handOutText(compactJson(*array), buffer, capacity, emptyList);
        }
    } catch (...) {
    }
    return handOutText(emptyList, buffer, capacity, emptyList);
}

std::optional<QJsonArray> nonEmptyPolygonRings(const std::unique_ptr<GisShape>& shape)
{
    if (const GisShapePolygon* polygon = nonEmptyPolygon(shape.get()))
        return ringListJson(polygon->parts());
    return std::nullopt;
}

int overlayJson(RingOverlay overlay, void* viewer, const double* a, int aCount, const double* b, int bCount,
                wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        return nonEmptyPolygonRings(overlayRings(overlay, a, aCount, b, bCount));
    });
}

int arcJson(ArcOperation operation, void* viewer, const double* arc, int arcCount, const double* others,
            const int* otherCounts, int otherCount, wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        const auto result = arcOperation(operation, arc, arcCount, others, otherCounts, otherCount);
        if (!result || result->isEmpty())
            return std::nullopt;
        return ringListJson(result->parts());
    });
}

} // namespace

extern "C" {

int VantrelViewer_UnionPolygonsJson(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                    wchar_t* buffer, int capacity)
{
    // Any polygon result is written, also one the engine calls empty.
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        const auto result = overlayRings(RingOverlay::Union, a, aCount, b, bCount);
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(result.get()))
            return ringListJson(polygon->parts());
        return std::nullopt;
    });
}

int VantrelViewer_IntersectionPolygonsJson(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                           wchar_t* buffer, int capacity)
{
    return overlayJson(RingOverlay::Intersection, viewer, a, aCount, b, bCount, buffer, capacity);
}

int VantrelViewer_DifferencePolygonsJson(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                         wchar_t* buffer, int capacity)
{
    return overlayJson(RingOverlay::Difference, viewer, a, aCount, b, bCount, buffer, capacity);
}

int VantrelViewer_SymmetricalDifferencePolygonsJson(void* viewer, const double* a, int aCount, const double* b,
                                                    int bCount, wchar_t* buffer, int capacity)
{
    return overlayJson(RingOverlay::SymmetricalDifference, viewer, a, aCount, b, bCount, buffer, capacity);
}

int VantrelViewer_ConvexHullTwoPolygonsJson(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                            wchar_t* buffer, int capacity)
{
    return overlayJson(RingOverlay::ConvexHull, viewer, a, aCount, b, bCount, buffer, capacity);
}

int VantrelViewer_UnionPolygonsOnListJson(void* viewer, const double* xy, const int* counts, int partCount,
                                          wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity,
                  [&]() { return nonEmptyPolygonRings(unionRingList(xy, counts, partCount)); });
}

int VantrelViewer_ConvexHullPolygonJson(void* viewer, const double* ring, int count, wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() { return nonEmptyPolygonRings(convexHullOfRing(ring, count)); });
}

int VantrelViewer_FindAndDeleteLoopsJson(void* viewer, const double* xy, const int* counts, int partCount,
                                         wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity,
                  [&]() { return nonEmptyPolygonRings(findAndDeleteLoops(xy, counts, partCount)); });
}

int VantrelViewer_FixPolygonJson(void* viewer, const double* ring, int count, wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        const auto polygon = ringPolygon(ring, count);
        if (!polygon)
            return std::nullopt;
        return nonEmptyPolygonRings(GisTopology().FixShape(*polygon));
    });
}

int VantrelViewer_FixPolylineJson(void* viewer, const double* xy, const int* counts, int partCount, int mode,
                                  wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        if (!xy || !counts || partCount < 1)
            return std::nullopt;
        const GisShapePolyline polyline = partsPolyline(xy, counts, partCount);
        const std::unique_ptr<GisShape> result = repairPolyline(polyline, mode);
        const auto* fixed = dynamic_cast<const GisShapePolyline*>(result.get());
        if (!fixed)
            return std::nullopt;
        return ringListJson(fixed->parts(), true);
    });
}

int VantrelViewer_SimplifyPolygonRingJson(void* viewer, const double* ring, int count, double tolerance,
                                          wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        const auto polygon = ringPolygon(ring, count);
        if (!polygon)
            return std::nullopt;
        const std::unique_ptr<GisShape> simplified = polygon->simplify(tolerance);
        const GisShapePolygon* result = nonEmptyPolygon(simplified.get());
        if (!result || result->parts().isEmpty())
            return std::nullopt;
        return pointArrayJson(result->parts().first());
    });
}

int VantrelViewer_SplitPolygonByArcJson(void* viewer, const double* ring, int ringCount, const double* arc,
                                        int arcCount, wchar_t* buffer, int capacity)
{
    return answer(viewer, buffer, capacity, [&]() -> std::optional<QJsonArray> {
        const auto rings = splitRingByArc(ring, ringCount, arc, arcCount);
        if (!rings)
            return std::nullopt;
        return ringListJson(*rings);
    });
}

int VantrelViewer_ArcMakeConnectedJson(void* viewer, const double* arc, int arcCount, const double* others,
                                       const int* otherCounts, int otherCount, wchar_t* buffer, int capacity)
{
    return arcJson(ArcOperation::MakeConnected, viewer, arc, arcCount, others, otherCounts, otherCount, buffer,
                   capacity);
}

int VantrelViewer_ArcSplitOnCrossJson(void* viewer, const double* arc, int arcCount, const double* others,
                                      const int* otherCounts, int otherCount, wchar_t* buffer, int capacity)
{
    return arcJson(ArcOperation::SplitOnCross, viewer, arc, arcCount, others, otherCounts, otherCount, buffer,
                   capacity);
}

int VantrelViewer_FindMatchingArcIndex(void* viewer, const double* arc, int arcCount, const double* others,
                                       const int* otherCounts, int otherCount)
{
    try {
        const auto base = linePolyline(arc, arcCount);
        const auto lines = lineList(others, otherCounts, otherCount);
        if (!viewer || !base || !lines)
            return -1;
        QList<const GisShapePolyline*> list;
        for (const GisShapePolyline& line : *lines)
            list.append(&line);
        int index = -1;
        return GisTopology().ArcFind(*base, list, index) ? index : -1;
    } catch (...) {
        return -1;
    }
}

} // extern "C"
