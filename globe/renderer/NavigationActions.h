#pragma once

// The discrete camera steps the runtime window's navigate applies.

namespace Vantrel3D::GlobeRuntime::NavigationActions {

enum Action : int {
    NorthUp = 0,
    ZoomIn = 1,
    ZoomOut = 2,
    RotateLeft = 3,  // heading - 0.06 rad
    RotateRight = 4, // heading + 0.06 rad
    TiltUp = 5,
    TiltDown = 6,
    Home = 7,
    StraightDown = 8,
};

} // namespace Vantrel3D::GlobeRuntime::NavigationActions
