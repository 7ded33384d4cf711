#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/CityJsonImportSettings.h"
#include "viewer3d/scene/SceneTimeFilter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace Vantrel3D {

struct PlacedModel;

// A new model with the settings' filters (and, when given, the scene time
// and another LoD of the model's list) applied: the same vertices, copied
// city data with new visibility and copied materials with rebuilt draw
// ranges. The given model is never changed; std::invalid_argument on refusal.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> filterCityJson(const PlacedModel& model,
    const CityJsonImportSettings& settings, const SceneTimeFilter* time, const QString& lod);

// The model with another list of hidden semantic surface types.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> filterCityJsonSurfaces(
    const PlacedModel& model, QStringList hidden);

// The model with the scene time applied; the very same pointer when the
// time equals the one applied last (or the model is null or no city model).
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> applyCityJsonSceneTime(
    std::shared_ptr<const PlacedModel> model, const SceneTimeFilter& time);

// Vertices covered by the draw ranges: visible faces with opacity above 0.
// The model must carry city data.
VANTREL_VIEWER3D_EXPORT std::uint64_t cityJsonVisibleVertices(const PlacedModel& model);

} // namespace Vantrel3D
