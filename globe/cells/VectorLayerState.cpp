#include "globe/cells/VectorLayerState.h"

#include "globe/cells/VectorCellStream.h"

namespace Vantrel3D::GlobeRuntime {

VectorLayerState::VectorLayerState() = default;
VectorLayerState::VectorLayerState(VectorLayerState&& other) noexcept = default;
VectorLayerState::~VectorLayerState() = default;

} // namespace Vantrel3D::GlobeRuntime
