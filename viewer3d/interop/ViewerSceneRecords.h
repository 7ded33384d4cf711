#pragma once

#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/models/ModelPlacement.h"
#include "viewer3d/scene/PointCloudSettings.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <QMatrix4x4>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class SceneReference;

// The two raster layers of a scene.
enum class RasterLayer : std::uint32_t { Elevation = 0, Imagery = 1 };

// The viewport's terrain colour ramps; 0 keeps the plain height colouring.
enum class TerrainColorRamp : std::uint32_t { Plain = 0, Terrain = 1, Grey = 2, Viridis = 3, Magma = 4, Ocean = 5 };

// How the terrain is shaded.
enum class TerrainDisplayMode : std::uint32_t { Shaded = 0, Slope = 1, Aspect = 2 };

struct ViewProjectionSnapshot {
    QMatrix4x4 viewProjection;
    // Logical pixels.
    int width = 0;
    int height = 0;
    float heightScale = 1.0f;
};

struct SceneStateSnapshot {
    std::shared_ptr<const SceneReference> reference;
    // Incremented by every terrain installation; wraps.
    std::uint32_t terrainRevision = 0;
};

// The viewport's 32-bit vertex counts of the displayed mesh.
struct SceneGeometryCounts {
    std::shared_ptr<const SceneReference> reference;
    std::uint64_t terrainVertices = 0;
    std::uint64_t roadVertices = 0;
    std::uint64_t buildingVertices = 0;
};

// Sources attached to the displayed scene besides its layers.
struct SceneAttachmentSources {
    // The project model's placement, when the placed model has no source text
    // of its own and belongs to the current reference.
    std::optional<ModelPlacement> modelPlacement;
    // The placed model's source, or the tileset's while a tile stream runs.
    QString source;
    // Meaningful only with a source.
    bool tilesetOffline = false;
    TileFeatureStyle tileFeatureStyle;
    // The attached point cloud's settings, when it belongs to the current
    // reference.
    std::optional<PointCloudSettings> pointCloud;
};

// One analysis line in ENU metres; a closed line of at least 3 points also
// draws its closing segment.
struct AnalysisLine {
    std::vector<Vec3d> points;
    bool closed = false;
};

struct MeasurementLineSnapshot {
    // Null when no scene is displayed.
    std::shared_ptr<const SceneReference> reference;
    // ENU metres.
    std::vector<Vec3d> points;
    bool closed = false;
};

struct BoundaryOverlayDiagnostics {
    std::uint64_t edgeLimit = 50000;
    std::uint64_t instanceLimit = 800000;
    // Edges shown, GPU bytes, peak GPU bytes, CPU bytes, mapped batches,
    // batches released while mapped, pending upload bytes, bytes staged this
    // frame; the rest are reserved and zero.
    std::array<std::uint64_t, 14> counters{};
    QString message;
};

} // namespace Vantrel3D
