#pragma once

#include "viewer3d/models/CopcNode.h"
#include "viewer3d/models/LasPoint.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// What a LAS, LAZ or COPC read learned about the file, and its sampled points.
struct LasPointCloud {
    std::uint64_t fileSize = 0;
    std::int64_t modifiedMs = 0;
    QString path;
    QString crs;
    std::uint64_t pointCount = 0;
    std::uint32_t pointFormat = 0;
    std::uint32_t versionMinor = 0;
    bool hasRgb = false;
    bool compressed = false;
    bool copc = false;
    std::vector<CopcNode> copcNodes;
    double copcCenterX = 0.0;
    double copcCenterY = 0.0;
    double copcCenterZ = 0.0;
    double copcHalfSize = 0.0;
    double copcSpacing = 0.0;
    std::uint64_t selectedSourcePoints = 0;
    std::uint32_t selectedChunks = 0;
    double minX = 0.0;
    double minY = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    double maxZ = 0.0;
    std::vector<LasPoint> points;
};

} // namespace Vantrel3D
