#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/CopcNode.h"
#include "viewer3d/models/LazChunk.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

class QFile;

namespace Vantrel3D {

// Walks the hierarchy pages of a COPC file (depth first from the root page of
// the 160-byte info record), checks every data node against the LAZ chunk
// table and returns the data nodes in the order met. `hierarchyRanges` are
// the (offset, length) of the file's hierarchy VLR/EVLR payloads.
VANTREL_VIEWER3D_EXPORT std::vector<CopcNode>
readCopcHierarchy(QFile& file, const QByteArray& copcInfo,
                  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& hierarchyRanges,
                  const std::vector<LazChunk>& chunkTable, const std::atomic<bool>& cancel);

} // namespace Vantrel3D
