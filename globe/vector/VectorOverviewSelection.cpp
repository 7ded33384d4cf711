// The overview-region selection: the records of a WGS84 box (two at the
// antimeridian), paged through a query cursor where the source keeps one.

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorSelectionStages.h"
#include "globe/vector/VectorSourceSession.h"

#include <QJsonArray>

#include <algorithm>

namespace Vantrel3D::GlobeRuntime {

using Vantrel::Core::Shapes::GisExtent;

VectorSelectedIds selectOverviewRegionRecords(VectorSelectionContext& context, std::vector<int>& pageIds)
{
    const QJsonArray bounds = context.settings.value(QStringLiteral("overviewBounds")).toArray();
    const std::vector<GeoBox> boxes = wrapLonLatBounds(
        GeoBox{bounds.at(0).toDouble(), bounds.at(1).toDouble(), bounds.at(2).toDouble(), bounds.at(3).toDouble()});
    const auto regions = [&context, &boxes] {
        const auto fromWgs84 = wgs84ToSource(context);
        QList<GisExtent> list;
        for (const GeoBox& box : boxes) {
            list.append(sourceRegion(fromWgs84.get(), box));
        }
        return list;
    };
    VectorSourceSession::State& state = *context.session->state;
    if (context.settings.contains(QStringLiteral("pageSize")) && state.featureSource->usesFeatureLocatorTable()) {
        VectorCursorQuery query;
        query.viewport = false;
        query.regions = regions;
        query.queryKey = state.indexKind + QStringLiteral("/overview/") + vectorOverviewBoundsKey(bounds);
        pageIds = readCursorPage(context, query);
        return {};
    }
    const auto refuse = [] { throw VectorBudgetExceeded("Overview region exceeds the bounded record budget."); };
    const QList<GisExtent> list = regions();
    throwIfSelectionCancelled(context.cancel);
    // A region the source can count as too large is refused before a record is read.
    if (state.featureSource->regionsHoldMoreThan(list, maxSelectedRecords)) {
        refuse();
    }
    std::vector<int> merged;
    for (const GisExtent& region : list) {
        throwIfSelectionCancelled(context.cancel);
        auto request = context.request;
        request.extent = region;
        const QList<int> found = state.featureSource->queryAtMost(request, maxSelectedRecords);
        merged.insert(merged.end(), found.cbegin(), found.cend());
        std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        if (merged.size() > static_cast<std::size_t>(maxSelectedRecords)) {
            refuse();
        }
    }
    return std::make_shared<const std::vector<int>>(std::move(merged));
}

} // namespace Vantrel3D::GlobeRuntime
