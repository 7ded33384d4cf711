#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonCoordinateOptions.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSceneCoordinates.h"

#include <cstdint>

namespace Vantrel3D {

// The EPSG code of the document's metadata.referenceSystem, which must be an
// OGC definition URI with version 0. std::invalid_argument otherwise.
VANTREL_VIEWER3D_EXPORT std::int32_t cityJsonEpsg(const CityJsonDocument& document);

// Every vertex in the east-north-up frame of a new reference at the given
// reference's origin. Only systems whose conversion is trusted are accepted
// (WGS84 3D/2D, Earth-centred, WGS84 UTM, ETRS89 as a visual approximation,
// and UTM 32 + DHHN92 through the offline height worker); refusals are
// std::invalid_argument, worker failures std::runtime_error.
VANTREL_VIEWER3D_EXPORT CityJsonSceneCoordinates cityJsonSceneCoordinates(
    const CityJsonDocument& document, const SceneReference& reference, const CityJsonCoordinateOptions& options);

} // namespace Vantrel3D
