#pragma once

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/GlobeRenderVertex.h"
#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorPolygon.h"

#include "vantrel.globe_export.h"

#include <QColor>
#include <QString>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

// Appends the polygon's fill as triangles that follow the sphere, in one
// colour, with a feature range under the polygon's key, and sets the mesh's
// primary vertex count. Projects the rings onto the plane tangent at their
// centre, so the polygon must lie within about 570 km of it. On failure
// returns false with "Feature <key>: <reason>" in `error`; vertices already
// appended stay, but no range is recorded and the count is left alone.
// `cancel` may be null (never cancelled). Working memory is charged to the
// process-wide CPU budget.
VANTREL_GLOBE_EXPORT bool appendVectorPolygonFill(
    GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, Vec3>& mesh, const VectorPolygon& polygon,
    QColor color, QString& error, const std::atomic<bool>* cancel);

// Whether appendVectorPolygonFill would fill the polygon on an empty mesh,
// with the same error text when not, found without writing a vertex: the
// subdivided vertex counts are known before any is written. Cancellation is
// seen as by the fill, except inside a set's subdivision, which it skips.
VANTREL_GLOBE_EXPORT bool vectorPolygonFillable(
    const VectorPolygon& polygon, QString& error, const std::atomic<bool>* cancel);

} // namespace Vantrel3D::GlobeRuntime
