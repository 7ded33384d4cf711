#pragma once

// The vector vertex's array and mesh, instantiated once in this library.
// Globe code that writes arrays includes this header: it also brings the
// error that refused admissions throw.

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/GlobeRenderVertex.h"
#include "globe/vector/SharedVertexArray.h"
#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorGeometryAdmissionError.h"

#include "vantrel.globe_export.h"

namespace Vantrel3D {

extern template class VANTREL_GLOBE_EXPORT SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>;
extern template struct VANTREL_GLOBE_EXPORT GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, GlobeRuntime::Vec3>;

} // namespace Vantrel3D
