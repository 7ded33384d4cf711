#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSurface.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QString>

#include <functional>
#include <memory>

namespace Vantrel3D {

class CityJsonPartStore;
class SceneReference;
struct PlacedModel;

// Turns a city document into an immutable model of the scene: triangles in
// the render frame (three vertices each, grouped by face), one render
// material per material/texture pair, the atlas and the face table.
// `parts`, when given, must have been built for this very document object;
// `sourcePath` is the base of relative texture paths. Runs on the calling
// thread; `cancel` throws to stop. Nothing partial escapes a failure.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> placeCityJson(const CityJsonDocument& document,
    const QString& sourcePath, std::shared_ptr<const SceneReference> reference,
    const CityJsonImportSettings& settings, const std::function<void()>& cancel, CityJsonPartStore* parts);

// Every ring of the surface has at least three vertices and area in source
// coordinates (exact test, no tolerance); std::invalid_argument otherwise.
VANTREL_VIEWER3D_EXPORT void checkSourceRings(const CityJsonDocument& document, const CityJsonSurface& surface);

} // namespace Vantrel3D
