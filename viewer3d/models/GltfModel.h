#pragma once

#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/models/GltfModelRecord.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

// One read model: a flat triangle list in model axes (+Y up, metres) with its
// shared materials, feature records and provenance. Not georeferenced.
struct GltfModel {
    std::optional<Vec3d> rtcCenter;
    std::vector<GltfModelRecord> featureRecords;
    std::uint64_t skippedDegenerateTriangles = 0;
    QString sourcePath;
    std::vector<SourceStamp> sources;
    std::vector<TerrainVertex> vertices;
    std::shared_ptr<ModelMaterials> materials;
    std::array<float, 3> boundsMin = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> boundsMax = {0.0f, 0.0f, 0.0f};
    QStringList notes;
    std::uint32_t meshNodeCount = 0;
};

} // namespace Vantrel3D
