#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/topology/GisTopology.h"

#include <QString>

#include <optional>

namespace Vantrel::Analysis {

// The named predicate of a with respect to b ("equals", "disjoint", "intersects",
// "touches", "crosses", "within", "contains", "overlaps"); nullopt for any other name.
std::optional<bool> evaluateTopologyPredicate(const Core::Topology::GisTopology& topology, const QString& name,
                                              const Core::Shapes::GisShape& a, const Core::Shapes::GisShape& b);

} // namespace Vantrel::Analysis
