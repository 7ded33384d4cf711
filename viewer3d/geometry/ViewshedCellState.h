#pragma once

#include <cstdint>

namespace Vantrel3D {

// State of one viewshed cell, stored as one byte.
enum class ViewshedCellState : std::uint8_t {
    Outside = 0, // beyond the radius; never processed
    Pending = 1,
    Visible = 2,
    Hidden = 3,
    Unknown = 4, // terrain missing at the cell or along its ray
};

} // namespace Vantrel3D
