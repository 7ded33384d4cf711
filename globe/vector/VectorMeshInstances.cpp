#include "globe/vector/VectorMeshInstances.h"

namespace Vantrel3D {

template class VANTREL_GLOBE_EXPORT SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>;
template struct VANTREL_GLOBE_EXPORT GlobeRenderMesh<GlobeRenderVertex<GlobeVectorVertexTag>, GlobeRuntime::Vec3>;

} // namespace Vantrel3D
