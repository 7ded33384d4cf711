#pragma once

// One scene layer's settings turned into a drawable globe layer: a placed
// glTF/GLB model, or buildings extruded from a whole polygon file.

#include "globe/scene/GlobeSceneLayer.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

// Refused settings come back with `error` set and no geometry; every later
// failure throws (std::runtime_error "Cancelled." once `cancel` is seen).
// Runs on a worker thread.
VANTREL_GLOBE_EXPORT GlobeSceneLayer importSceneLayer(QJsonObject settings, const std::atomic<bool>& cancel);

} // namespace Vantrel3D::GlobeRuntime
