#pragma once

namespace Vantrel3D::Interop {

// What the viewshed functions of a viewer handle keep between calls; made on
// their first use.
struct ViewshedInteropState {
};

} // namespace Vantrel3D::Interop
