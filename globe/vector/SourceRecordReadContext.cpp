#include "globe/vector/SourceRecordReadContext.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/cells/SphereGeometry.h"
#include "globe/cells/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorCacheBytes.h"
#include "globe/vector/VectorPartOffsets.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;

enum class RecordKind { Point, Line, Polygon, Unsupported };

void throwIfCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

// Shape types in shapefile numbering; the Z variants are listed for sources
// that keep them.
RecordKind recordKind(const GisFeatureGeometry& geometry)
{
    if (geometry.collapsedToPoint) {
        return RecordKind::Point;
    }
    switch (static_cast<int>(geometry.shapeType)) {
    case 1:
    case 8:
    case 11:
    case 18:
        return RecordKind::Point;
    case 5:
    case 15:
        return RecordKind::Polygon;
    case 3:
    case 13:
        return RecordKind::Line;
    default:
        return RecordKind::Unsupported;
    }
}

// Also true when the import was handed more than the budget already.
bool passesBudget(std::uint64_t admitted, std::uint64_t count)
{
    const std::uint64_t budget = SourceRecordReadContext::coordinateBudget;
    return admitted > budget || count > budget - admitted;
}

Vec3& operator+=(Vec3& sum, const Vec3& v)
{
    sum.x += v.x;
    sum.y += v.y;
    sum.z += v.z;
    return sum;
}

// Decodes the parts of a classified record, testing the coordinate budget
// at every point so that an oversized selection stops early.
void decodeParts(SourceRecordReadContext& context, int recordId, const GisFeatureGeometry& geometry,
    RecordKind kind, VectorSourceFeature& feature)
{
    const qsizetype pointCount = geometry.points.size();
    const VectorPartOffsets offsets(geometry);
    feature.parts.reserve(static_cast<std::size_t>(offsets.count()));

    const QString key = QString::number(recordId);
    for (qsizetype i = 0; i < offsets.count(); ++i) {
        const auto [start, end] = offsets.part(i);
        if (start < 0 || end > pointCount || end < start) {
            throw std::runtime_error("Invalid vector fragment.");
        }
        VectorSourcePart part;
        part.polygon = kind == RecordKind::Polygon;
        part.point = kind == RecordKind::Point;
        part.key = key;
        part.points.reserve(static_cast<std::size_t>(end - start));
        for (qsizetype k = start; k < end; ++k) {
            throwIfCancelled(context.cancel);
            const auto wgs84 = context.transformer.transform(geometry.points.at(k));
            const Vec3 unit = unitVector(wgs84.x(), wgs84.y());
            part.points.push_back(unit);
            feature.unitSum += unit;
            ++feature.coordinateCount;
            if (passesBudget(context.admittedCoordinates, feature.coordinateCount)) {
                throw VectorBudgetExceeded("The selected area exceeds the 300,000 source-coordinate budget. Enable "
                                           "area loading in Add Layer, or choose smaller bounds in Vector Loading.");
            }
        }
        if (!part.points.empty()) {
            feature.parts.push_back(std::move(part));
        }
    }
}

// Reads and decodes the record; null when it is skipped.
std::shared_ptr<const VectorSourceFeature> decodeRecord(SourceRecordReadContext& context, int recordId,
    const GisFeatureGeometry* geometry, const QHash<QString, QVariant>* values, bool useCache)
{
    VectorImportResult& result = context.result;
    GisFeatureGeometry read;
    if (geometry == nullptr) {
        if (!context.featureSource.readGeometry(recordId, context.request, read)) {
            ++result.recordsWithoutExtent;
            return {};
        }
        geometry = &read;
    }
    if (geometry->points.isEmpty()) {
        ++result.recordsWithoutExtent;
        return {};
    }
    const RecordKind kind = recordKind(*geometry);
    if (kind == RecordKind::Unsupported) {
        ++result.recordsWithoutExtent;
        return {};
    }
    if (geometry->collapsedToPoint) {
        ++result.simplifiedRecords;
    }

    auto feature = std::make_shared<VectorSourceFeature>();
    decodeParts(context, recordId, *geometry, kind, *feature);
    if (!result.overview && context.allAttributes) {
        const QHash<QString, QVariant> row
            = values != nullptr ? *values : context.featureSource.attributes(recordId);
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            feature->attributes.insert(it.key(), it.value());
        }
        feature->attributesLoaded = true;
    }

    throwIfCancelled(context.cancel);
    if (!useCache) {
        return feature;
    }
    VectorSourceFeatureCache& cache = context.state.sourceFeatures.cache;
    const std::uint64_t bytes = vectorSourceFeatureBytes(*feature);
    std::shared_ptr<const VectorSourceFeature> charged = cache.put(recordId, feature, bytes);
    if (!charged) {
        charged = cache.chargeDetached(feature, bytes);
    }
    if (!charged) {
        throw VectorBudgetExceeded("Active vector geometry exceeds the shared source memory budget. Previous "
                                   "completed coverage is retained.");
    }
    return charged;
}

} // namespace

bool readSourceRecord(SourceRecordReadContext& context, int recordId, const GisFeatureGeometry* geometry,
    const QHash<QString, QVariant>* values)
{
    VectorImportResult& result = context.result;
    if (context.visited % 32 == 0) {
        reportProgress(context.progress, QStringLiteral("Reading geometries and attributes"), context.visited,
            static_cast<int>(context.recordIds.size()));
    }
    ++context.visited;
    throwIfCancelled(context.cancel);

    // Overviews read collapsed geometry, which must not serve later cell imports.
    const bool useCache = !result.cellKeys.isEmpty() && !result.overview;
    std::shared_ptr<const VectorSourceFeature> feature;
    if (useCache) {
        VectorSourceSession::SourceFeatureCache& cache = context.state.sourceFeatures;
        feature = cache.cache.get(recordId, cache.hits, cache.misses);
        if (feature && context.allAttributes && !feature->attributesLoaded) {
            feature.reset();
        }
    }
    if (!feature) {
        feature = decodeRecord(context, recordId, geometry, values, useCache);
        if (!feature) {
            return true;
        }
    }

    if (passesBudget(context.admittedCoordinates, feature->coordinateCount)) {
        throw VectorBudgetExceeded(
            "The selected area exceeds the 300,000 source-coordinate budget. Choose smaller bounds.");
    }
    context.admittedCoordinates += feature->coordinateCount;
    context.unitSum += feature->unitSum;
    for (const VectorSourcePart& part : feature->parts) {
        context.parts.push_back(std::shared_ptr<const VectorSourcePart>(feature, &part));
    }

    if (!result.overview) {
        if (context.allAttributes) {
            result.attributes.insert(QString::number(recordId), feature->attributes);
        } else {
            context.deferredAttributeIds.append(recordId);
        }
    }
    ++result.recordCount;
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
