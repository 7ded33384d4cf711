#include "viewer3d/models/ModelTextureAtlasContext.h"

#include <stdexcept>

namespace Vantrel3D {

ModelTextureAtlasContext::ModelTextureAtlasContext(const DetailedModelImportLimits& importLimits,
                                                   std::vector<SourceStamp>& stampList, const QDir& modelDirectory)
    : limits(importLimits)
    , stamps(stampList)
    , baseDirectory(modelDirectory)
    , atlasSize(static_cast<int>(importLimits.atlasSize))
    , atlas(atlasSize, atlasSize, QImage::Format_RGBA8888)
{
    if (atlas.isNull())
        throw std::runtime_error("Cannot allocate model texture atlas.");
    atlas.fill(Qt::white);
}

} // namespace Vantrel3D
