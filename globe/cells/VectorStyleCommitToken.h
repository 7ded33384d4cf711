#pragma once

// What a style commit remembers of the layer it was prepared for, so that a
// late commit can tell whether the layer, its style or its mesh moved on.

#include "globe/vector/VectorImportResult.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

struct VectorStyleCommitToken {
    QString layerId;
    QString style;
    std::shared_ptr<VectorRenderMesh> mesh;
    std::uint64_t generation = 0;
    bool viewportStreaming = false;
};

} // namespace Vantrel3D::GlobeRuntime
