#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

#include <QList>
#include <QPolygonF>

namespace Vantrel::Core::Topology {

// Orients the rings of a path result by nesting depth: rings at even depth
// counter-clockwise, rings at odd depth clockwise. The engine reads rings by
// the odd-even rule, while writers and other tools may read them by the
// winding rule; with this orientation both rules give the same region. The
// rings of a simplified path never cross, so one vertex off the other
// ring's boundary decides containment.
class GisTopologyRingNesting {
public:
    using Ring = QList<Shapes::GisShapePoint>;

    // rings[i] is the mapped-back form of frameRings[i]; containment is
    // decided in the frame, where the coordinates are well conditioned.
    static void orientByDepth(QList<Ring>& rings, const QList<QPolygonF>& frameRings);

private:
    static bool ringInside(const QPolygonF& inner, const QPolygonF& outer, double epsilon);
    static int pointInRing(const QPointF& point, const QPolygonF& ring, double epsilon);
    static double signedArea(const Ring& ring);
};

} // namespace Vantrel::Core::Topology
