#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/LasPointCloud.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// Chooses the COPC nodes (by chunk offset) to sample from a cloud whose
// header facts, CRS and hierarchy are known.
using CopcNodeSelector = std::function<std::vector<std::uint64_t>(const LasPointCloud&)>;

// Reads a LAS 1.0/1.2/1.3/1.4 file, LAZ or COPC, into its header facts and
// at most `maxPoints` (1..250000) evenly spread points; with `selectNodes`
// (COPC only) the points come from the selected nodes. Throws
// std::runtime_error; nothing partial is returned.
VANTREL_VIEWER3D_EXPORT LasPointCloud readLasPoints(const QString& path, const std::atomic<bool>& cancel,
                                                    std::uint32_t maxPoints,
                                                    const CopcNodeSelector& selectNodes);

// Called after the points are decoded and before the file is checked for
// changes; lets tests change the file at that moment. Empty by default.
VANTREL_VIEWER3D_EXPORT void setLasPointsDecodedHook(std::function<void()> hook);

} // namespace Vantrel3D
