#pragma once

#include "formats/gdal/common/GdalVectorOpenResult.h"
#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/VectorDetail.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

struct Layer;

// Fills a freshly constructed layer of the given kind (2 roads, 3 buildings)
// from two reads of one source: `shapes` from readVectorDataset and `details`
// from readVectorDetails. Every non-empty detail record must match the next
// shape exactly (kind, parts, vertex counts, x/y and attributes); an empty one
// becomes a feature with status "Empty source geometry" of its own. Appends,
// per shape in order, the index of its feature to keptIndices, and leaves
// `details` empty. The ".prj" beside the source must be a regular file of at
// most 1 MiB. Throws std::runtime_error naming the path; the layer is then not
// to be used.
VANTREL_VIEWER3D_EXPORT void readVectorLayer(Layer& layer, const QString& path, int kind,
                                             const GdalVectorOpenResult& shapes,
                                             std::vector<std::int64_t>& keptIndices,
                                             std::vector<VectorDetail>& details);

} // namespace Vantrel3D
