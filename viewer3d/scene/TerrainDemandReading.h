#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/TerrainDemandSource.h"
#include "viewer3d/scene/TerrainDemandTicket.h"
#include "viewer3d/scene/TerrainVertex.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

class QIODevice;

namespace Vantrel3D {

// The reading loops the demand sources share, on an open device so that they
// run the same over any file.

// Reads the sample rectangle samples of a canonical file (lattice heights,
// row-major native floats) from device: per row a cancellation test, one seek
// and one read. Throws std::runtime_error "Cannot read canonical terrain
// samples" on a failed seek or short read and "Terrain demand cancelled".
VANTREL_VIEWER3D_EXPORT std::vector<float> readCanonicalTerrainRows(QIODevice& device, const QSize& lattice,
                                                                   const QRect& samples,
                                                                   const TerrainDemandTicket& ticket);

// Reads bytes of 72-byte records from device's position into target in chunks
// of at most 64 KiB, testing the ticket's flag before each chunk. Throws
// std::runtime_error "Terrain demand cancelled" and "Cannot read terrain LOD
// snapshot" on a short chunk.
VANTREL_VIEWER3D_EXPORT void readTerrainLodChunks(QIODevice& device, TerrainVertex* target, std::uint64_t bytes,
                                                  const TerrainDemandTicket& ticket);

// The vertex of one lattice sample: the no-data vertex for a NaN or infinite
// height or one equal to the no-data value (when there is one), else the
// source's vertex function.
VANTREL_VIEWER3D_EXPORT TerrainVertex terrainSampleVertex(const TerrainVertexFunction& makeVertex, int column,
                                                          int row, float height, bool hasNoData,
                                                          double noDataValue);

// A payload with the demand's header (identity, node index, rect, kind).
VANTREL_VIEWER3D_EXPORT TerrainDemandPayload terrainDemandPayload(const TerrainPacketDemand& demand,
                                                                  std::vector<TerrainVertex>&& vertices);

} // namespace Vantrel3D
