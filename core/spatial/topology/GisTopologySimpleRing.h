#pragma once

#include <vector>

namespace Vantrel::Core::Topology {

// Whether a closed ring (x, y pairs, the first point repeated at the end)
// is simple: its edges meet only where neighbours share a vertex, and no
// edge folds back over the one before. Such a ring GEOS takes as it is.
// Edges are sorted into strips and swept in x, cheap for rings of many
// short edges; a ring that would make the sweep costly answers false and
// is left to GEOS's own validity test.
class GisTopologySimpleRing {
public:
    static bool isSimple(const std::vector<double>& xy);
};

} // namespace Vantrel::Core::Topology
