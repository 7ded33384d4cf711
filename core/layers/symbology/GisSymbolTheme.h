#pragma once

#include <cstdint>

namespace Vantrel::Core::Symbology {

// Numbers outside 0..16 behave as SoftProfessional.
enum class GisSymbolTheme : std::int32_t {
    SoftProfessional = 0,
    ClassicGIS = 1,
    Dark = 2,
    HighContrast = 3,
    Presentation = 4,
    Blueprint = 5,
    SatelliteOverlay = 6,
    VintageMap = 7,
    Pastel = 8,
    MidnightBlue = 9,
    Monochrome = 10,
    Neon = 11,
    GoogleLight = 12,
    ArcGISProModern = 13,
    QGISGreen = 14,
    GitHub = 15,
    MaterialDesign = 16,
};

} // namespace Vantrel::Core::Symbology
