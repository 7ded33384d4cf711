#pragma once

// One page of already loaded building footprints extruded into a drawable
// scene layer: the streamed counterpart of the whole-file building import.

#include "globe/tiles/Vec3.h"
#include "globe/scene/GlobeSceneLayer.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// Extrudes the at most 256 polygons of `source` with the heights, absolute
// bases and colour classes of the mapped `settings`; without a base field
// every footprint vertex stands on `terrain` (given a unit direction, writes
// the height in metres and returns true, or false where none is known). The
// payload's key is `name`. A refusal of `validateSceneLayerState` comes back
// in the layer's `error`; every other failure throws std::runtime_error.
// Keeps no state; the sampler is called on the calling thread.
VANTREL_GLOBE_EXPORT GlobeSceneLayer importBuildingPage(const VectorImportResult& source, QJsonObject settings,
                                                        const std::function<bool(Vec3, double&)>& terrain,
                                                        const std::atomic<bool>& cancel, QString name);

} // namespace Vantrel3D::GlobeRuntime
