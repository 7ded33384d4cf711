#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel3D {

class SceneReference;
struct PlacedModel;

// A Boolean result read back from a project. Fields in this order.
struct RestoredBoolean {
    std::shared_ptr<const CityBooleanAnalysisLayer> layer;
    // Null for the empty solid.
    std::shared_ptr<const PlacedModel> renderModel;
    bool visible = false;
};

// The sealed record a project stores for a committed Boolean result:
// {"payload", "schema": 1, "sha256"}, the digest taken over the payload's
// compact form, so re-indenting the file keeps it valid and any changed value
// does not. Throws std::runtime_error "Boolean result does not belong to this
// project scene" unless `reference` is the layer's very own reference object
// (not an equal copy) and `sceneId` its scene; the record is read back before
// it is returned, and whatever that reading throws passes out.
VANTREL_VIEWER3D_EXPORT QJsonObject saveBooleanProject(const CityBooleanAnalysisLayer& layer, bool visible,
    const QString& sceneId, const std::shared_ptr<const SceneReference>& reference);

// Checks a saved record against this scene and frame, re-verifies the result
// completely and rebuilds its render model. Every structural, digest, scene,
// frame or range violation is std::runtime_error "Invalid or incompatible
// saved Boolean result"; the result verification and the render model keep
// their own messages, and whatever `cancel` (may be empty) throws passes.
// The restored `faces` are only range-checked (each index at most 10000000),
// not against the city model now loaded: whoever indexes surfaces with them
// must check the bounds.
VANTREL_VIEWER3D_EXPORT RestoredBoolean restoreBooleanProject(const QJsonObject& record, const QString& sceneId,
    std::shared_ptr<const SceneReference> reference, const std::function<void()>& cancel);

} // namespace Vantrel3D
