#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonCameraSnapshot.h"
#include "viewer3d/city/CityJsonCatalogBounds.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace Vantrel3D {

// Per building family: its render-frame box and per-LoD vertex and byte
// counts. Only axes, ellipsoidalMetres and the ETRS89 setting are read.
VANTREL_VIEWER3D_EXPORT std::map<QString, CityJsonCatalogBounds> buildCityJsonCameraCatalog(
    const CityJsonDocument& document, const SceneReference& reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel);

// The families in view with their LoD, nearest the view centre first, then
// larger on screen, then by id.
VANTREL_VIEWER3D_EXPORT std::vector<CityJsonCameraRequest> cityJsonCameraRequests(
    const std::map<QString, CityJsonCatalogBounds>& catalogue, const CityJsonCameraSnapshot& camera,
    const std::function<void()>& cancel);

VANTREL_VIEWER3D_EXPORT std::vector<CityJsonCameraRequest> cityJsonCameraRequests(const CityJsonDocument& document,
    const SceneReference& reference, const CityJsonImportSettings& settings, const CityJsonCameraSnapshot& camera,
    const std::function<void()>& cancel);

} // namespace Vantrel3D
