#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel3D {

// The vertices of one drawn vector feature in a terrain mesh.
struct FeatureDrawRange {
    QString layer;
    QString featureId;
    std::uint64_t firstVertex = 0;
    std::uint64_t vertexCount = 0;
};

} // namespace Vantrel3D
