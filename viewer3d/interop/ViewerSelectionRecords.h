#pragma once

#include "viewer3d/models/PointAttributes.h"
#include "viewer3d/scene/Vec3f.h"
#include "viewer3d/viewport/LayerAppearance.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

struct PlacedModel;
struct Scene;
class SceneReference;

// Feature records of one scene layer against its filter. The C interface
// writes them as "records", "matchingRecords" and "drawableRanges".
struct LayerFilterSummary {
    std::uint64_t records = 0;
    // Records that pass the layer's FeatureFilter.
    std::uint64_t matchingRecords = 0;
    // Draw records of the layer that the filter bytes let through.
    std::uint64_t drawableRanges = 0;
};

// One selected feature as drawn.
struct VectorSelectionRecord {
    std::uint64_t drawIndex = 0;
    // The layer's id, as the draw records name it.
    QString layer;
    QString featureId;
    std::uint64_t firstVertex = 0;
    std::uint64_t vertexCount = 0;
};

struct VectorSelectionSnapshot {
    // Null when no scene is displayed.
    std::shared_ptr<const Scene> scene;
    // In the viewport's order; indices that no longer resolve are left out.
    std::vector<VectorSelectionRecord> selected;
    // Set when the viewport's single selected range is among `selected`.
    std::uint64_t activeIndex = 0;
    bool hasActive = false;
};

// The picked point of point inspection, as the viewport recorded it: the
// point's vertex in the cloud, its record with the cloud's texts and RGB
// flag, and its render position (height not exaggerated).
struct PickedPoint {
    std::uint64_t vertex = 0;
    PointAttributes attributes;
    Vec3f position;
};

struct PointSelectionSnapshot {
    std::optional<PickedPoint> point;
    std::shared_ptr<const SceneReference> reference;
};

// The viewport's model selection values, copied unchanged.
struct ModelSelectionState {
    std::optional<std::uint64_t> citySurface;
    std::optional<std::uint64_t> tileTriangle;
    std::optional<std::uint64_t> tileFeatureId;
};

struct ModelSelectionSnapshot {
    // Null when no model is placed.
    std::shared_ptr<const PlacedModel> model;
    std::shared_ptr<const SceneReference> reference;
    ModelSelectionState selection;
    // Incremented by every installation of a placed model.
    std::uint64_t revision = 0;
};

} // namespace Vantrel3D
