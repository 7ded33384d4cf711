#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/DegenerateTrianglePolicy.h"
#include "viewer3d/models/DetailedModelImportLimits.h"
#include "viewer3d/models/GltfModel.h"
#include "viewer3d/models/GltfPropertyTable.h"
#include "viewer3d/models/ModelTextureAtlasContext.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct cgltf_material;

namespace Vantrel3D {

class GltfDocument;

// Working state of one model read that the material choice, the primitive
// decoder and the atlas finishing share. The reader owns it for the read.
struct VANTREL_VIEWER3D_EXPORT ModelReadState {
    ModelReadState(const GltfDocument& parsed, const DetailedModelImportLimits& importLimits,
                   DegenerateTrianglePolicy degeneratePolicy, std::uint64_t vertexBudgetBytes,
                   std::vector<SourceStamp>& stamps, const QDir& modelDirectory, std::function<void()> cancel);

    const GltfDocument& document;
    const DetailedModelImportLimits& limits;
    DegenerateTrianglePolicy policy;
    // Vertices the read may emit: the budget in bytes ÷ 72.
    std::uint64_t vertexLimit;
    std::function<void()> cancelCheck;
    std::vector<std::shared_ptr<const GltfPropertyTable>> propertyTables;
    GltfModel model;
    ModelTextureAtlasContext atlas;
    std::uint64_t blendedTriangles = 0;
    // Detailed mode: (material, flags) → instance.
    std::map<std::pair<const cgltf_material*, int>, std::uint32_t> sharedInstances;
    // Detailed mode: texture top-left corner → mip rectangles by copy number.
    std::map<std::pair<int, int>, std::vector<QRect>> mipRects;
    bool boundsSet = false;
};

} // namespace Vantrel3D
