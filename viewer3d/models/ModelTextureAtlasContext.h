#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/DetailedModelImportLimits.h"
#include "viewer3d/scene/SourceStamp.h"

#include <QDir>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Vantrel3D {

// Packing state of one model read's texture atlas. The limits and stamps list
// belong to the reader and must outlive the context.
struct VANTREL_VIEWER3D_EXPORT ModelTextureAtlasContext {
    ModelTextureAtlasContext(const DetailedModelImportLimits& importLimits, std::vector<SourceStamp>& stampList,
                             const QDir& modelDirectory);

    std::unordered_map<std::int64_t, QRect> textureCache;
    const DetailedModelImportLimits& limits;
    std::vector<SourceStamp>& stamps;
    QDir baseDirectory;
    int cursorX = 0;
    int atlasSize = 0;
    int cursorY = 0;
    int rowHeight = 0;
    // atlasSize × atlasSize RGBA8888, white until painted.
    QImage atlas;
    int usedWidth = 1;
    int usedHeight = 1;
};

} // namespace Vantrel3D
