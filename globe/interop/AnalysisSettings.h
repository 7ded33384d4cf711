#pragma once

namespace Vantrel3D::GlobeRuntime {

// The numeric options of a terrain analysis, checked by the request reader
// and again by planning.
struct AnalysisSettings {
    double observerHeightMetres = 1.7;
    double targetHeightMetres = 1.7;
    double spacingMetres = 30.0;
    double radiusMetres = 1000.0;
};

} // namespace Vantrel3D::GlobeRuntime
