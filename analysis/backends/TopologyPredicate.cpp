#include "analysis/backends/TopologyPredicate.h"

namespace Vantrel::Analysis {

namespace {

using Topology = Core::Topology::GisTopology;
using Shape = Core::Shapes::GisShape;
using Test = bool (Topology::*)(const Shape&, const Shape&) const;

struct NamedTest {
    const char* name;
    Test test;
};

const NamedTest tests[] = {
    {"equals", &Topology::Equality}, {"disjoint", &Topology::Disjoint}, {"intersects", &Topology::Intersect},
    {"touches", &Topology::Touch},   {"crosses", &Topology::Cross},     {"within", &Topology::Within},
    {"contains", &Topology::Contains}, {"overlaps", &Topology::Overlap},
};

const NamedTest* find(const QString& name)
{
    for (const NamedTest& entry : tests) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

} // namespace

std::optional<bool> evaluateTopologyPredicate(const Topology& topology, const QString& name, const Shape& a,
                                              const Shape& b)
{
    const NamedTest* entry = find(name);
    if (!entry)
        return std::nullopt;
    return (topology.*(entry->test))(a, b);
}

} // namespace Vantrel::Analysis
