#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/DegenerateTrianglePolicy.h"
#include "viewer3d/models/DetailedModelImportLimits.h"
#include "viewer3d/models/GltfModel.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Reads a glTF 2.0, GLB or legacy b3dm file with the standard limits and a
// vertex budget of 216 bytes .. 64 MiB. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT GltfModel readGltfModel(const QString& path, const std::atomic<bool>& cancel,
                                                const std::function<bool()>& cancelRequested,
                                                std::uint64_t vertexBudgetBytes, DegenerateTrianglePolicy policy);

// The same with caller-chosen limits (validated first); the geometry limit is
// the vertex budget.
VANTREL_VIEWER3D_EXPORT GltfModel readDetailedGltfModel(const QString& path, const std::atomic<bool>& cancel,
                                                        const DetailedModelImportLimits& limits,
                                                        const std::function<bool()>& cancelRequested,
                                                        DegenerateTrianglePolicy policy);

// The reader itself.
GltfModel readGltfModelBounded(const QString& path, const std::atomic<bool>& cancel,
                               const std::function<bool()>& cancelRequested, std::uint64_t vertexBudgetBytes,
                               DegenerateTrianglePolicy policy, const DetailedModelImportLimits& limits);

} // namespace Vantrel3D
