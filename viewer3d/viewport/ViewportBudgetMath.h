#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>
#include <optional>

// Checked arithmetic of the viewport's admission, apart from the mesh so that
// sizes no real container reaches can be checked too.
namespace Vantrel3D {

// (main + secondary) x 72 vertex bytes; empty when the sum or the product
// does not fit 64 bits.
VANTREL_VIEWER3D_EXPORT std::optional<std::uint64_t> geometryVertexBytes(std::uint64_t mainVertices,
                                                                         std::uint64_t secondaryVertices);

// CPU bytes of copying a mesh: its vertices plus its hierarchy bytes. Throws
// std::runtime_error "CPU geometry size overflow." or "CPU metadata copy size
// overflow.".
VANTREL_VIEWER3D_EXPORT std::uint64_t cpuGeometryCopyBytes(std::uint64_t mainVertices,
                                                           std::uint64_t secondaryVertices,
                                                           std::uint64_t hierarchyBytes);

// current + demand + candidate + copy <= limit, taken term by term so that no
// sum overflows.
VANTREL_VIEWER3D_EXPORT bool cpuGeometryFits(std::uint64_t current, std::uint64_t demand, std::uint64_t candidate,
                                             std::uint64_t copy, std::uint64_t limit);

// Bytes as MiB in fixed-point notation with the given decimals.
VANTREL_VIEWER3D_EXPORT QString mebibytesText(std::uint64_t bytes, int decimals);

} // namespace Vantrel3D
