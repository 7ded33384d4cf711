#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandSource.h"

#include <QSize>
#include <QString>

#include <cstdint>

namespace Vantrel3D {

// Serves fine terrain packets read again from the DEM raster, one window
// (the packet's samples and a margin of 2) per packet through a provider of
// its own; a raster whose size changed since loading is refused. Made with
// std::make_shared.
class VANTREL_VIEWER3D_EXPORT DemTerrainDemandSource final : public TerrainDemandSource {
public:
    // Only validates and stores (no raster is opened): std::runtime_error
    // "Invalid DEM packet source" for revision 0, an empty vertex function, an
    // empty raster or a lattice side below 2; then the raster-to-lattice
    // mapping must hold (terrainSourceWindow's messages).
    DemTerrainDemandSource(QString demPath, QSize rasterSize, QSize latticeSize, std::uint64_t revision,
                           TerrainVertexFunction makeVertex);

    bool accepts(const TerrainPacketDemand& demand) const override;
    std::uint64_t estimatedBytes(const TerrainPacketDemand& demand) const override;
    TerrainDemandPayload read(const TerrainDemandTicket& ticket, std::uint64_t budgetBytes) const override;

    const QString demPath;
    const QSize rasterSize;
    const QSize latticeSize;
    const std::uint64_t revision;
    const TerrainVertexFunction makeVertex;
};

} // namespace Vantrel3D
