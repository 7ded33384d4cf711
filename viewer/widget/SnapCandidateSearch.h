#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QPointF>

#include <cstdint>

namespace Vantrel::Viewer {

// The widget's world-to-pixel mapping as plain numbers, so that a search over
// many vertices costs no call into the widget per vertex.
struct VANTREL_VIEWER_EXPORT ViewMapping {
    double xMin = 0.0;
    double yMax = 0.0;
    double scale = 0.0;
    double horizontalPadding = 0.0;
    double verticalPadding = 0.0;

    QPointF toScreen(const Core::Shapes::GisShapePoint& world) const
    {
        return QPointF((world.x() - xMin) * scale + horizontalPadding, (yMax - world.y()) * scale + verticalPadding);
    }
    // Empty when the scale is not positive.
    Core::Shapes::GisShapePoint toWorld(const QPointF& screen) const;
};

// The nearest vertex or segment point to a cursor, in squared widget pixels.
// A candidate at a distance equal to the best so far replaces it, so among
// equal distances the later candidate wins (a segment visited after its own
// end vertex takes over with the point recomputed from the screen).
struct VANTREL_VIEWER_EXPORT SnapCandidateSearch {
    ViewMapping view;
    QPointF cursor;
    double bestDistanceSquared = 0.0;
    Core::Shapes::GisShapePoint result;
    bool found = false;
    std::int64_t vertexCount = 0;
    std::int64_t segmentCount = 0;

    void considerVertex(const Core::Shapes::GisShapePoint& world);
    // Segments shorter than 1e-6 pixel are counted but not tested.
    void considerSegment(const Core::Shapes::GisShapePoint& start, const Core::Shapes::GisShapePoint& end);
    // The vertices in order, then the segments; a closed part of more than two
    // points also tests its closing segment from the last point to the first.
    void considerPart(const QList<Core::Shapes::GisShapePoint>& points, bool closed);

private:
    void considerScreenSegment(const QPointF& start, const QPointF& end);
};

} // namespace Vantrel::Viewer
