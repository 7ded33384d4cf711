#include "globe/vector/VectorRecordSelection.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/VectorCellKeys.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorSelectionStages.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <set>

namespace Vantrel3D::GlobeRuntime {

using Vantrel::Core::Shapes::GisExtent;

namespace {

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

// Display detail for an overview: polygons spanning at most 3 of 1/512 of the
// source extent come back as their extent centre.
void resolveOverviewRequest(VectorSelectionContext& context)
{
    const GisExtent extent = context.session->state->featureSource->extent();
    const double unitsPerPixel = std::max(std::max(extent.width(), extent.height()) / 512.0, 1e-12);
    if (std::isnan(unitsPerPixel)) {
        throw std::runtime_error("Source extent unavailable for SDK overview.");
    }
    context.request.detailMode = 1;
    context.request.unitsPerPixel = unitsPerPixel;
    context.request.minimumPixelSize = 3.0;
}

bool viewportSelection(const VectorSelectionContext& context)
{
    const QJsonObject& settings = context.settings;
    return settings.value(key("autoViewport")).toBool() && !context.result.overview
        && settings.contains(key("bounds"))
        && (context.result.epsgCode == 4326 || settings.value(key("boundsWgs84")).toBool());
}

void checkSelectedCount(qsizetype count)
{
    if (count > maxSelectedRecords) {
        throw VectorBudgetExceeded(
            "The selected area exceeds 250,000 records. Enable area loading or choose smaller bounds.");
    }
}

VectorSelectedIds plainQuery(const VectorSelectionContext& context)
{
    const QList<int> found = context.session->state->featureSource->query(context.request);
    checkSelectedCount(found.size());
    return std::make_shared<const std::vector<int>>(found.cbegin(), found.cend());
}

// The requested page of a whole id list.
std::vector<int> slice(const VectorSelectionContext& context, const std::vector<int>& list)
{
    VectorImportResult& result = context.result;
    const int count = static_cast<int>(list.size());
    result.totalRecords = count;
    if (!context.settings.contains(key("pageSize"))) {
        return list;
    }
    result.pageOffset = context.settings.value(key("pageOffset")).toInt();
    const int start = std::min(result.pageOffset, count);
    const int end = static_cast<int>(
        std::min<qint64>(qint64(start) + context.settings.value(key("pageSize")).toInt(), count));
    result.nextOffset = end;
    result.hasMore = end < count;
    return std::vector<int>(list.begin() + start, list.begin() + end);
}

} // namespace

bool selectVectorRecords(VectorSelectionContext& context, std::vector<int>& ids)
{
    const QJsonObject& settings = context.settings;
    VectorImportResult& result = context.result;
    context.request = {};
    if (settings.contains(key("bounds"))) {
        const QJsonArray bounds = settings.value(key("bounds")).toArray();
        context.request.extent = GisExtent(
            bounds.at(0).toDouble(), bounds.at(1).toDouble(), bounds.at(2).toDouble(), bounds.at(3).toDouble());
    }
    result.overview = settings.value(key("overview")).toBool();
    const bool density = result.overview && settings.value(key("densityOverview")).toBool();
    if (density && settings.value(key("pageOffset")).toInt() == 0 && answerFromDensityCache(context)) {
        return false;
    }
    if (result.overview) {
        resolveOverviewRequest(context);
    }
    reportProgress(context.progress,
        result.overview ? key("Reading SDK overview (no attributes)") : key("Querying source records"), 0, 0);

    std::vector<int> pageIds;
    VectorSelectedIds list;
    if (viewportSelection(context)) {
        list = selectViewportRecords(context, pageIds);
        context.request.extent = GisExtent(); // the ids are chosen; reading filters nothing
    } else if (result.overview && settings.contains(key("overviewBounds"))) {
        list = selectOverviewRegionRecords(context, pageIds);
        context.request.extent = GisExtent();
    } else {
        list = plainQuery(context);
    }
    // A cursor page comes sliced already; any other list is cut here.
    if (list) {
        checkSelectedCount(static_cast<qsizetype>(list->size()));
        ids = slice(context, *list);
    } else {
        ids = std::move(pageIds);
    }

    result.recordsWithoutExtent = 0;
    if (settings.contains(key("sourceCell"))) {
        result.currentCellKey = settings.value(key("sourceCell")).toString();
        if (!result.hasMore) {
            result.completedCellKeys = QStringList{result.currentCellKey};
        }
    }
    if (density) {
        buildDensityOverview(context, ids);
        return false;
    }
    return true;
}

std::vector<GeographicQueryCell> requestedSourceCells(const QJsonObject& settings)
{
    if (settings.contains(key("sourceCell"))) {
        const auto cell = parseVectorCellKey(settings.value(key("sourceCell")).toString());
        return cell ? std::vector<GeographicQueryCell>{*cell} : std::vector<GeographicQueryCell>{};
    }
    return baseQueryCells(settings.value(key("bounds")).toArray());
}

QString vectorOverviewBoundsKey(const QJsonArray& bounds)
{
    return QString::fromUtf8(QJsonDocument(bounds).toJson(QJsonDocument::Compact));
}

std::unique_ptr<Vantrel::Core::CoordinateSystems::CoordinateTransformer> wgs84ToSource(
    const VectorSelectionContext& context)
{
    if (context.result.epsgCode == 4326) {
        return {};
    }
    return std::make_unique<Vantrel::Core::CoordinateSystems::CoordinateTransformer>(context.wgs84, context.sourceCrs);
}

GisExtent sourceRegion(const Vantrel::Core::CoordinateSystems::CoordinateTransformer* fromWgs84, const GeoBox& box)
{
    const GisExtent region(box.west, box.south, box.east, box.north);
    return fromWgs84 != nullptr ? fromWgs84->transformBounds(region, 21) : region;
}

} // namespace Vantrel3D::GlobeRuntime
