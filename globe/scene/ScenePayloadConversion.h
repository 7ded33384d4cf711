#pragma once

// Scene triangles in a 3D scene's render frame turned into a globe scene
// payload on the unit sphere, and the camera that frames a finished layer.

#include "globe/tiles/Vec3.h"
#include "globe/scene/GlobeScenePayload.h"

#include "vantrel.globe_export.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <memory>

namespace Vantrel3D {

class SceneReference;
struct TerrainVertex;

namespace GlobeRuntime {

struct GlobeSceneLayer;

// One scene vertex per input vertex, relative to the reference origin on the
// unit sphere, with face normals. Throws std::runtime_error, or
// VectorGeometryAdmissionError when the shared CPU budget refuses a chunk.
VANTREL_GLOBE_EXPORT std::shared_ptr<GlobeScenePayload<Vec3>>
buildScenePayload(const SceneReference& reference, const TerrainVertex* vertices, std::size_t count,
                  const std::atomic<bool>* cancel);

// The texture of untextured payloads: one white RGBA8888 pixel.
VANTREL_GLOBE_EXPORT QImage whiteSceneTexture();

// The range drawing `count` vertices from 0 with no material.
VANTREL_GLOBE_EXPORT SceneDrawRange defaultDrawRange(std::uint32_t count);

// Points the layer's focus at the centre of its payload's bounding box; a
// layer without a payload keeps its focus.
VANTREL_GLOBE_EXPORT void focusSceneLayer(GlobeSceneLayer& layer);

} // namespace GlobeRuntime
} // namespace Vantrel3D
