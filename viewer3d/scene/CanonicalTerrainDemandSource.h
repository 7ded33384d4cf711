#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/TerrainDemandSource.h"

#include <cstdint>
#include <memory>

namespace Vantrel3D {

// Serves fine terrain packets cut from a scene's canonical sample file; the
// file's lattice bounds every request. A read touches only the packet's rows
// (one seek and one read each) through its own file handle. Made with
// std::make_shared.
class VANTREL_VIEWER3D_EXPORT CanonicalTerrainDemandSource final : public TerrainDemandSource {
public:
    // Only validates and stores: std::runtime_error "Invalid canonical terrain
    // source" for a null file, revision 0 or an empty vertex function.
    CanonicalTerrainDemandSource(std::shared_ptr<CanonicalTerrainFile> file, std::uint64_t revision,
                                 bool hasNoData, float noDataValue, TerrainVertexFunction makeVertex);

    bool accepts(const TerrainPacketDemand& demand) const override;
    std::uint64_t estimatedBytes(const TerrainPacketDemand& demand) const override;
    TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const override;

    const std::shared_ptr<CanonicalTerrainFile> file;
    // Revision of the mesh served; only tickets that repeat it are served.
    const std::uint64_t revision;
    const bool hasNoData;
    const double noDataValue;
    const TerrainVertexFunction makeVertex;
};

} // namespace Vantrel3D
