#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/SurfaceTopology3D.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>

namespace Vantrel3D {

class SceneReference;
struct PlacedModel;

// The shown surfaces of the selected surface's building (exactly one
// building id) or else of its city object, joined by source vertex id, and
// inspected with contacts and shell nesting. std::invalid_argument for an
// unusable selection, std::runtime_error past 250000 triangles; the
// inspection's own failures pass out. `cancel` (may be empty) stops by throwing.
VANTREL_VIEWER3D_EXPORT SurfaceTopology3D inspectCitySelectionTopology(
    const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel);

// The "vantrel.city-topology/2" report of an inspection; counts as decimal
// texts. The shown state of the surface is not tested.
VANTREL_VIEWER3D_EXPORT QJsonObject cityTopologyReportJson(
    const PlacedModel& model, unsigned long long surface, const SurfaceTopology3D& topology);

// Streams the boundary edges as a GeoJSON FeatureCollection (header keys,
// then "features" last), one LineString per edge in WGS84. After a failure
// nothing more is written, so the receiver holds an unfinished document.
// Both callbacks are required.
VANTREL_VIEWER3D_EXPORT void exportCityBoundaryGeoJson(const SceneReference& reference, const QJsonObject& header,
    const SurfaceTopology3D& topology, const std::function<void()>& cancel,
    const std::function<void(const QByteArray&)>& write);

} // namespace Vantrel3D
