#include "core/spatial/topology/GisTopology.h"
#include "core/spatial/topology/GisTopologyGeos.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Vantrel::Core::Topology {

using Shapes::GisShape;
using Shapes::GisShapePolygon;

std::unique_ptr<GisShape> GisTopology::UnionOnList(const QList<const GisShape*>& shapes) const
{
    const int total = static_cast<int>(std::min<qsizetype>(shapes.size(), std::numeric_limits<int>::max()));
    const auto isPolygon = [](const GisShape* entry) { return !entry || dynamic_cast<const GisShapePolygon*>(entry); };
    if (!std::all_of(shapes.cbegin(), shapes.cbegin() + total, isPolygon)) {
        // Mixed kinds keep the fold: their rules (containment, hulls)
        // depend on the order in which entries meet.
        std::unique_ptr<GisShape> accumulated;
        for (int i = 0; i < total; ++i) {
            if (!reportBusy(i + 1, total))
                break;
            if (const GisShape* entry = shapes[i])
                accumulated = accumulated ? Union(*accumulated, *entry) : CloneShape(*entry);
        }
        return accumulated ? std::move(accumulated) : std::make_unique<GisShapePolygon>();
    }

    // One union of the whole list: GEOS merges its members along a tree of
    // their boxes, far cheaper than folding them one by one.
    std::vector<GisTopologyGeos::Geometry> members;
    members.reserve(static_cast<std::size_t>(total));
    const GisShape* first = nullptr;
    const GisShape* identity = nullptr;
    for (int i = 0; i < total; ++i) {
        if (!reportBusy(i + 1, total))
            break;
        const auto* entry = static_cast<const GisShapePolygon*>(shapes[i]);
        if (!entry)
            continue;
        if (!first)
            first = entry;
        // The result takes the identity of the first entry that has area,
        // as a fold would once its degenerate beginnings vanish.
        if (!identity && GisTopologyGeos::hasArea(*entry))
            identity = entry;
        members.push_back(GisTopologyGeos::fromPolygon(*entry));
    }
    if (members.empty())
        return std::make_unique<GisShapePolygon>();
    if (members.size() == 1)
        return CloneShape(*first);
    const GisTopologyGeos::Geometry united = GisTopologyGeos::unaryUnion(std::move(members));
    auto result = std::make_unique<GisShapePolygon>();
    result->parts() = GisTopologyGeos::polygonRings(united.get());
    CopyIdentity(identity ? *identity : *first, *result);
    return result;
}

} // namespace Vantrel::Core::Topology
