#pragma once

#include <QColor>

#include <cstdint>

namespace Vantrel3D {

// The three layers of a scene whose appearance the host sets.
enum class DisplayLayer : std::uint32_t {
    Terrain = 0, // the terrain surface with its imagery
    Roads = 1,
    Buildings = 2,
};

struct LayerAppearance {
    bool visible = true;
    float opacity = 1.0f;
    // Invalid: the source colours are drawn.
    QColor colour;
};

} // namespace Vantrel3D
