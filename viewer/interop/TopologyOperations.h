#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.viewer_export.h"

#include <QList>

#include <memory>
#include <optional>

// The topology operations behind both the JSON functions and the layer
// functions: each checks the host's arrays against its minimums (a null
// result, or nothing, for bad arguments) and runs one engine object with
// its defaults.
namespace Vantrel::Viewer::Interop {

enum class RingOverlay { Union, Intersection, Difference, SymmetricalDifference, ConvexHull };
enum class ArcOperation { MakeConnected, SplitOnCross };

using Parts = QList<QList<Core::Shapes::GisShapePoint>>;

VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> overlayRings(RingOverlay overlay, const double* a,
                                                                           int aCount, const double* b, int bCount);
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> unionRingList(const double* xy, const int* counts,
                                                                            int partCount);
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> convexHullOfRing(const double* ring, int count);
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> findAndDeleteLoops(const double* xy,
                                                                                 const int* counts, int partCount);
// The rings of every non-empty polygon piece, piece after piece; nothing for
// bad arguments or when no piece is usable.
VANTREL_VIEWER_EXPORT std::optional<Parts> splitRingByArc(const double* ring, int ringCount, const double* arc,
                                                          int arcCount);
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShapePolyline>
arcOperation(ArcOperation operation, const double* arc, int arcCount, const double* others, const int* otherCounts,
             int otherCount);
// Mode 1 fixes and keeps degenerate parts, 2 clears, any other value fixes.
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> repairPolyline(const Core::Shapes::GisShapePolyline& polyline,
                                                                             int mode);
// Segments below 1 become 1; a distance not above 0, or not finite, gives null.
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> bufferShape(const Core::Shapes::GisShape& shape,
                                                                          double distance, int segments);

// The polygon when the shape is a polygon that is not empty, else null.
VANTREL_VIEWER_EXPORT const Core::Shapes::GisShapePolygon* nonEmptyPolygon(const Core::Shapes::GisShape* shape);

} // namespace Vantrel::Viewer::Interop
