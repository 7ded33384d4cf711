#pragma once

namespace Vantrel3D {

// The demand sources' reading side is not built yet: their estimates and
// reads throw std::logic_error "Terrain demand reading is not available" and
// they accept nothing. Internal to the library.
[[noreturn]] void throwTerrainDemandPending();

} // namespace Vantrel3D
