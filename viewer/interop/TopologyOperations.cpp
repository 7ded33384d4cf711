#include "viewer/interop/TopologyOperations.h"

#include "core/spatial/topology/GisTopology.h"
#include "viewer/interop/TopologyInputs.h"

#include <cmath>

namespace Vantrel::Viewer::Interop {

using Core::Shapes::GisShape;
using Core::Shapes::GisShapePolygon;
using Core::Shapes::GisShapePolyline;
using Core::Topology::GisTopology;

std::unique_ptr<GisShape> overlayRings(RingOverlay overlay, const double* a, int aCount, const double* b, int bCount)
{
    const auto first = ringPolygon(a, aCount);
    const auto second = ringPolygon(b, bCount);
    if (!first || !second)
        return nullptr;
    const GisTopology topology;
    switch (overlay) {
    case RingOverlay::Union:
        return topology.Union(*first, *second);
    case RingOverlay::Intersection:
        return topology.Intersection(*first, *second);
    case RingOverlay::Difference:
        return topology.Difference(*first, *second);
    case RingOverlay::SymmetricalDifference:
        return topology.SymmetricalDifference(*first, *second);
    case RingOverlay::ConvexHull:
        return topology.ConvexHull(*first, *second);
    }
    return nullptr;
}

std::unique_ptr<GisShape> unionRingList(const double* xy, const int* counts, int partCount)
{
    const auto polygons = ringList(xy, counts, partCount);
    if (!polygons)
        return nullptr;
    QList<const GisShape*> shapes;
    for (const GisShapePolygon& polygon : *polygons)
        shapes.append(&polygon);
    return GisTopology().UnionOnList(shapes);
}

std::unique_ptr<GisShape> convexHullOfRing(const double* ring, int count)
{
    const auto polygon = ringPolygon(ring, count);
    if (!polygon)
        return nullptr;
    return GisTopology().ConvexHull(*polygon);
}

std::unique_ptr<GisShape> findAndDeleteLoops(const double* xy, const int* counts, int partCount)
{
    if (!xy || !counts || partCount < 1)
        return nullptr;
    return GisTopology().FindAndDeleteLoops(partsPolygon(xy, counts, partCount));
}

std::optional<Parts> splitRingByArc(const double* ring, int ringCount, const double* arc, int arcCount)
{
    const auto polygon = ringPolygon(ring, ringCount);
    const auto line = linePolyline(arc, arcCount);
    if (!polygon || !line)
        return std::nullopt;
    Parts rings;
    for (const std::unique_ptr<GisShape>& piece : GisTopology().SplitByArc(*polygon, *line)) {
        if (const GisShapePolygon* part = nonEmptyPolygon(piece.get()))
            rings.append(part->parts());
    }
    if (rings.isEmpty())
        return std::nullopt;
    return rings;
}

std::unique_ptr<GisShapePolyline> arcOperation(ArcOperation operation, const double* arc, int arcCount,
                                               const double* others, const int* otherCounts, int otherCount)
{
    const auto base = linePolyline(arc, arcCount);
    const auto lines = lineList(others, otherCounts, otherCount);
    if (!base || !lines)
        return nullptr;
    QList<const GisShapePolyline*> list;
    for (const GisShapePolyline& line : *lines)
        list.append(&line);
    const GisTopology topology;
    return operation == ArcOperation::MakeConnected ? topology.ArcMakeConnected(*base, list)
                                                    : topology.ArcSplitOnCross(*base, list);
}

std::unique_ptr<GisShape> repairPolyline(const GisShapePolyline& polyline, int mode)
{
    const GisTopology topology;
    return mode == 1 ? topology.FixShapeEx(polyline, true)
         : mode == 2 ? topology.ClearShape(polyline)
                     : topology.FixShape(polyline);
}

std::unique_ptr<GisShape> bufferShape(const GisShape& shape, double distance, int segments)
{
    // An infinite distance would ask the engine for an unbounded offset.
    if (!(distance > 0.0) || !std::isfinite(distance))
        return nullptr;
    return GisTopology().MakeBuffer(shape, distance, segments < 1 ? 1 : segments);
}

const GisShapePolygon* nonEmptyPolygon(const GisShape* shape)
{
    const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape);
    return polygon && !polygon->isEmpty() ? polygon : nullptr;
}

} // namespace Vantrel::Viewer::Interop
