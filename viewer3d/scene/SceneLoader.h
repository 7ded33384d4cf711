#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

namespace Vantrel3D {

struct LoadControl;
struct SceneOptions;
struct TerrainMesh;

// Loads the DEM, orthophoto, roads and buildings named by `options` (paths
// relative to `folder`) into one terrain mesh with its LOD hierarchy, terrain
// demand source, fallback, queries, scene layers and a one-line summary.
// Every stage reports through `control`, which also cancels ("Loading
// cancelled"), and is held to the options' byte budgets; the bytes `mesh`
// still holds count against the load budget. On success `mesh` is replaced by
// move, `summary` set, `error` cleared and true returned. On failure `mesh` is
// untouched, `error` holds the message and false is returned; `summary` is
// set already when the failure came after the summary step. Any thread; the
// control's callbacks run on it.
VANTREL_VIEWER3D_EXPORT bool loadScene(const QString& folder, const SceneOptions& options, TerrainMesh& mesh,
                                       QString& summary, QString& error, const LoadControl& control);

} // namespace Vantrel3D
