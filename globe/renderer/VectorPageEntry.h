#pragma once

#include <QString>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// One row of a layer's page plan.
struct VectorPageEntry {
    std::uint64_t firstVertex = 0; // in the mesh
    std::uint64_t vertexCount = 0; // planned, 1..3072
    QString key;                   // stable across preparations
};

} // namespace Vantrel3D::GlobeRuntime
