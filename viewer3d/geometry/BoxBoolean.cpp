#include "viewer3d/geometry/BoxBoolean.h"

#include <stdexcept>

namespace Vantrel3D {

BoxBooleanResult booleanBoxSolids(const BoxSolid3D&, const BoxSolid3D&, BoxBooleanOperation, const BoxBooleanOptions&)
{
    throw std::runtime_error("Box Boolean backend is unavailable: build Viewer3D with VANTREL3D_MANIFOLD_ROOT");
}

} // namespace Vantrel3D
