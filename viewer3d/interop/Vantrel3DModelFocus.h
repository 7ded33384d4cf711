#pragma once

#include <memory>

namespace Vantrel3D {
struct PlacedModel;
} // namespace Vantrel3D

namespace Vantrel3D::Interop {

class Host;

// Frames `model` (non-null): its vertices' box in scene coordinates goes to
// the controller's model framing after the camera animation is stopped.
// Returns what the framing answered; a model without a reference frames
// nothing.
bool focusPlacedModel(Host& host, const std::shared_ptr<const PlacedModel>& model);

} // namespace Vantrel3D::Interop
