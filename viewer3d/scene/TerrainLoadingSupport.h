#pragma once

#include "formats/gdal/raster/GdalElevationProvider.h"
#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <memory>

namespace Vantrel3D {

struct TerrainMesh;

// A closed elevation provider, constructed under gdalRegistrationMutex because
// its constructor registers the GDAL drivers. Opening and reading need no lock.
VANTREL_VIEWER3D_EXPORT std::unique_ptr<Vantrel::Formats::Common::Gdal::GdalElevationProvider>
createElevationProvider();

// Grows the capacity of mesh.vertices to exactly count (vertices kept) when it
// is smaller. Refuses with std::runtime_error "CPU geometry memory limit
// reached. Reduce terrain resolution or load a smaller area." when count
// vertices do not fit the headroom under mesh.cpuGeometryLimitBytes or the
// mesh's geometry bytes already exceed it.
VANTREL_VIEWER3D_EXPORT void reserveTerrainVertices(TerrainMesh& mesh, std::uint64_t count);

} // namespace Vantrel3D
