#pragma once

#include "viewer3d/geometry/Geodetic.h"
#include "viewer3d/models/GltfModelRecord.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/ModelPlacement.h"
#include "viewer3d/models/TileContentRange.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

class SceneReference;
struct CityJsonModelData;
struct PointAttributes;

// A model in a scene's render frame. Created once with std::make_shared,
// filled by its creator, then handed out only as a pointer to const.
struct PlacedModel {
    std::vector<GltfModelRecord> featureRecords;
    std::shared_ptr<const CityJsonModelData> cityJson;
    std::uint64_t skippedDegenerateTriangles = 0;
    std::shared_ptr<PointAttributes> pointAttributes;
    QString source;
    QString tilesetSource;
    std::vector<TileContentRange> tileContents;
    std::vector<TerrainVertex> vertices;
    // Identity matters: a model belongs to this very reference object.
    std::shared_ptr<const SceneReference> reference;
    std::shared_ptr<ModelMaterials> materials;
    ModelPlacement placement;
    Geodetic anchor;
    std::array<float, 3> boundsCentre = {0.0f, 0.0f, 0.0f};
    float boundsRadius = 0.0f;
};

} // namespace Vantrel3D
