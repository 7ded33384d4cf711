#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QString>

#include <functional>
#include <memory>

namespace Vantrel3D {

struct PlacedModel;

// Reads a CityJSON file (through its disk part in the default city cache
// folder) or, with `sourceCityGml`, a CityGML 2.0 file, and places it in the
// scene. Every failure of a step passes through unchanged.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> readPlacedCityJson(const QString& path,
    std::shared_ptr<const SceneReference> reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel);

} // namespace Vantrel3D
