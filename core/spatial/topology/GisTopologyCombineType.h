#pragma once

namespace Vantrel::Core::Topology {

// Operation selector of GisTopology::Combine. Values outside 0 to 3 are
// accepted (the underlying type is a plain int) and give an empty shape.
enum class GisTopologyCombineType : int {
    Union = 0,
    Intersection = 1,
    Difference = 2,
    SymmetricalDifference = 3,
};

} // namespace Vantrel::Core::Topology
