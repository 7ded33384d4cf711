#pragma once

// A cell's source mesh cut down to the features the cell owns. Internal to
// the library.

#include "globe/vector/VectorImportResult.h"

#include <QString>

#include <functional>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

// `mesh` itself when every feature is owned, else a copy holding only the
// owned records, their vertex ranges shared rather than copied. Null for a
// mesh that carries labels or whose records do not tile its vertices from 0
// without gaps, or one that straddles the end of the first draw range.
std::shared_ptr<const VectorRenderMesh> ownedFeatureMesh(const std::shared_ptr<const VectorRenderMesh>& mesh,
    const std::function<bool(const QString&)>& owns);

} // namespace Vantrel3D::GlobeRuntime
