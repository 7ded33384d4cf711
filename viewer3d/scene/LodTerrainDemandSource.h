#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandSource.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {

// One LOD node's ranges in the snapshot: the coarse fan (demand kind 2) and
// the morph triangles (demand kind 1).
struct TerrainLodPage {
    QRect window;
    std::uint32_t coarseFirst = 0;
    std::uint32_t coarseCount = 0;
    std::uint32_t morphFirst = 0;
    std::uint32_t morphCount = 0;
};

// Pages a mesh's LOD vertices back in from the snapshot file that
// snapshotTerrainLod wrote (no header, 72-byte TerrainVertex records, vertex i
// at i x 72); fine packets (kind 0) go to the base source it wraps. A ticket
// names a node's whole coarse (kind 2) or morph (kind 1) range; a morph range
// above 8 MiB may also be read in pages of 14562 vertices from its start.
// Each read opens its own handle and streams in 64 KiB chunks, testing the
// cancel flag before each. Owns the file: the destructor removes it once the
// path is set.
class VANTREL_VIEWER3D_EXPORT LodTerrainDemandSource final : public TerrainDemandSource {
public:
    LodTerrainDemandSource() = default;
    ~LodTerrainDemandSource() override;

    bool accepts(const TerrainPacketDemand& demand) const override;
    std::uint64_t estimatedBytes(const TerrainPacketDemand& demand) const override;
    TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const override;

    // Empty until the file is complete.
    QString path;
    std::uint64_t revision = 0;
    std::uint64_t vertexCount = 0;
    // One page per LOD node, in node order.
    std::vector<TerrainLodPage> pages;
    std::shared_ptr<TerrainDemandSource> baseSource;
};

} // namespace Vantrel3D
