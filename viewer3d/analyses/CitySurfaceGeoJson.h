#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace Vantrel3D {

struct CityJsonSurface;
struct PlacedModel;

// "city-surface/1:" and the compact [objectId, lod, geometryIndex text,
// boundaryPath]: stable within one source version, not a source id.
VANTREL_VIEWER3D_EXPORT QString citySurfaceExportId(const CityJsonSurface& surface);

// The surface's GeoJSON Feature without its geometry. std::out_of_range for
// an index past the end, std::invalid_argument "City surface export source
// unavailable" for a model without city data or scene reference. The shown
// state is not tested.
VANTREL_VIEWER3D_EXPORT QJsonObject citySurfaceGeoJsonMetadata(const PlacedModel& model, unsigned long long surface);

// The shown surface as a Feature with a WGS84 Polygon: rings closed, the
// exterior counter-clockwise and holes clockwise. std::invalid_argument on
// any failure; `cancel` (may be empty) stops by throwing.
VANTREL_VIEWER3D_EXPORT QJsonObject citySurfaceGeoJson(
    const PlacedModel& model, unsigned long long surface, const std::function<void()>& cancel);

// The closed ring turned to the required orientation, keeping its first
// position; a ring of zero area keeps its order. Refuses a ring that is not
// closed and one that crosses the antimeridian.
VANTREL_VIEWER3D_EXPORT QJsonArray orientCityGeoJsonRing(
    QJsonArray ring, bool exterior, const std::function<void()>& cancel);

} // namespace Vantrel3D
