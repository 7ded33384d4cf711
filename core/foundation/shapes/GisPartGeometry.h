#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include <QList>

#include <memory>
#include <stdexcept>

namespace Vantrel::Core::Shapes {

// Point-list algorithms shared by polylines and polygons (internal).
class GisPartGeometry {
public:
    using Part = QList<GisShapePoint>;

    static GisExtent extentOf(const QList<Part>& parts);
    // True when some part has at least two points.
    static bool hasSegment(const QList<Part>& parts);
    // Writers close a ring when it is not empty and its ends differ in x
    // or y (NaN counts as different).
    static bool needsClosing(const Part& points)
    {
        return !points.isEmpty()
            && !(points.first().x() == points.last().x() && points.first().y() == points.last().y());
    }
    static double distancePointToSegment(const GisShapePoint& point, const GisShapePoint& a,
                                         const GisShapePoint& b);
    static Part simplifyPart(const Part& points, double tolerance);
    // Even-odd test of a point against a ring (fewer than 3 points: false).
    static bool pointInRing(const GisShapePoint& point, const Part& ring);
    // Groups a flat ring list into polygons for the codecs: a ring inside an
    // even number of other rings is an outer ring, each odd-depth ring is a
    // hole of the ring directly around it. Each group is an outer ring index
    // followed by its holes' indices, in input order. Returns a single group
    // of every ring, in input order except that the outer ring of a polygon
    // with holes comes first, when there is at most one outer ring of three
    // or more points; otherwise
    // a shorter ring is a group of its own.
    static QList<QList<qsizetype>> polygonGroups(const QList<Part>& rings);

    // The one reading of a polygon's flat ring list that every operation
    // shares: a point is inside when it is inside some part, an outer ring
    // less the holes directly in it. Overlapping or repeated parts stay
    // filled and holes stay holes whatever the winding.
    static bool insideSomePart(const GisShapePoint& point, const QList<Part>& rings);
    // For each ring, the rings it lies in (rings of fewer than 3 points
    // hold nothing and lie in nothing).
    static QList<QList<qsizetype>> ringContainers(const QList<Part>& rings);
    // Nesting depth along the longest chain of containers: repeated or
    // overlapping outer rings do not lie in one another, so a hole in them
    // has depth 1 and an island in that hole depth 2. Even depth: outer.
    static QList<int> ringDepths(const QList<QList<qsizetype>>& containers);
    // One group per outer ring: its index, then the holes directly in it (a
    // hole inside repeated outer rings belongs to each of them).
    static QList<QList<qsizetype>> partGroups(const QList<Part>& rings);
    // A point strictly inside one part (a group of partGroups): the middle
    // of the widest span of a horizontal line through the part's middle
    // that avoids every vertex. Empty when the part has no area.
    static GisShapePoint interiorPointOfPart(const QList<Part>& rings, const QList<qsizetype>& group);

    // The parts of a shape that a reader returned, which must be of class
    // Shape; otherwise mismatchMessage is thrown.
    template <typename Shape>
    static QList<Part> takeParts(std::unique_ptr<GisShape> read, const char* mismatchMessage)
    {
        auto* shape = dynamic_cast<Shape*>(read.get());
        if (!shape)
            throw std::runtime_error(mismatchMessage);
        return std::move(shape->parts());
    }

private:
    static void simplifyDouglasPeucker(const Part& points, qsizetype start, qsizetype end,
                                       double tolerance, QList<bool>& keep);
};

} // namespace Vantrel::Core::Shapes
