#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

namespace Vantrel3D {

struct TerrainMesh;

// Reads band 1 of a DEM into a small preview mesh without georeference: at
// most 256 samples along the longer side, heights normalised into 0..0.6, the
// grid centred on the origin spanning -1..1 along its longer side. No-data
// samples leave holes. On success mesh and description are replaced and true
// is returned; on failure both stay untouched and error holds the message.
VANTREL_VIEWER3D_EXPORT bool loadDem(const QString& path, TerrainMesh& mesh, QString& description,
                                     QString& error);

} // namespace Vantrel3D
