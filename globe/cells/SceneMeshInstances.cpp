#include "globe/cells/SceneMeshInstances.h"

namespace Vantrel3D {

template class VANTREL_GLOBE_EXPORT SharedVertexArray<GlobeRenderVertex<GlobeSceneVertexTag>>;
template struct VANTREL_GLOBE_EXPORT GlobeRenderMesh<GlobeRenderVertex<GlobeSceneVertexTag>, GlobeRuntime::Vec3>;

} // namespace Vantrel3D
