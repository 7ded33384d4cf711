#include "viewer3d/models/ModelReadState.h"

namespace Vantrel3D {

ModelReadState::ModelReadState(const GltfDocument& parsed, const DetailedModelImportLimits& importLimits,
                               DegenerateTrianglePolicy degeneratePolicy, std::uint64_t vertexBudgetBytes,
                               std::vector<SourceStamp>& stamps, const QDir& modelDirectory,
                               std::function<void()> cancel)
    : document(parsed)
    , limits(importLimits)
    , policy(degeneratePolicy)
    , vertexLimit(vertexBudgetBytes / 72)
    , cancelCheck(std::move(cancel))
    , atlas(importLimits, stamps, modelDirectory)
{
    model.materials = std::make_shared<ModelMaterials>();
}

} // namespace Vantrel3D
