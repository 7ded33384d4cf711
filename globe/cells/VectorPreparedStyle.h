#pragma once

// A cell style prepared off the owner thread: the draw cache it updated and
// the meshes to commit, or why there are none.

#include "globe/cells/VectorCellDrawCache.h"

#include <QString>

#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorPreparedStyle {
    VectorCellDrawCache drawCache;
    std::vector<std::shared_ptr<const VectorRenderMesh>> meshes;
    QString error;
    bool cancelled = false;
};

} // namespace Vantrel3D::GlobeRuntime
