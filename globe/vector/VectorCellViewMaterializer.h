#pragma once

// Presentation builds a deferred cell view's meshes by first making the view
// one full result. That needs the cells' residency and view building, which
// stand above the vector sources: the cells install the function here when
// the library loads, and presentation calls it through this seam.

#include "vantrel.globe_export.h"

#include <QString>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// A deferred view as one full result; any other result is copied. On false
// `error` says why and `out` is untouched.
using VectorCellViewMaterializer = bool (*)(const VectorImportResult& source, VectorImportResult& out,
    QString& error);

// The installed function, or null before one is installed.
VANTREL_GLOBE_EXPORT VectorCellViewMaterializer vectorCellViewMaterializer();
VANTREL_GLOBE_EXPORT void setVectorCellViewMaterializer(VectorCellViewMaterializer materializer);

} // namespace Vantrel3D::GlobeRuntime
