#include "globe/vector/SourceRecordReadContext.h"

#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorBudgetExceeded.h"
#include "globe/vector/VectorCacheBytes.h"
#include "globe/vector/VectorPartOffsets.h"
#include "globe/vector/VectorRecordKey.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "core/foundation/memory/HugePageAdvice.h"
#include "core/foundation/memory/HugePageMemoryResource.h"

#include <algorithm>
#include <iterator>
#include <memory_resource>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapeType;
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

// A line of one vertex, or a polygon whose rings all have fewer than three,
// draws nothing: the record is left out, as the 2D map leaves it out. Parts
// out of bounds are for the decoding to refuse.
bool drawsNothing(const GisFeatureGeometry& geometry, RecordKind kind)
{
    const qsizetype least = kind == RecordKind::Line ? 2 : kind == RecordKind::Polygon ? 3 : 1;
    const VectorPartOffsets parts(geometry);
    bool nothing = true;
    for (qsizetype index = 0; index < parts.count(); ++index) {
        const auto [start, end] = parts.part(index);
        if (start < 0 || start > end || end > geometry.points.size()) {
            return false;
        }
        nothing = nothing && end - start < least;
    }
    return nothing;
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

// Adds the points [start, end) of `geometry` to `part` as unit vectors,
// testing the coordinate budget at every point so that an oversized
// selection stops early. Runs of points go through the transformer in one
// call each; a point a run refuses is transformed alone, so that it fails
// exactly as it would on its own. False, with the reason kept in the
// context, at a point that cannot be placed on the sphere.
bool decodePart(SourceRecordReadContext& context, const GisFeatureGeometry& geometry, qsizetype start,
    qsizetype end, VectorSourcePart& part, VectorSourceFeature& feature)
{
    constexpr qsizetype runLength = 1024;
    std::vector<double>& x = context.partX;
    std::vector<double>& y = context.partY;
    for (qsizetype first = start; first < end; first += runLength) {
        const qsizetype count = std::min(runLength, end - first);
        x.resize(static_cast<std::size_t>(count));
        y.resize(static_cast<std::size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            const auto& point = geometry.points.at(first + i);
            x[static_cast<std::size_t>(i)] = point.x();
            y[static_cast<std::size_t>(i)] = point.y();
        }
        const std::size_t transformed
            = context.transformer.transformRun(static_cast<std::size_t>(count), x.data(), y.data());
        for (qsizetype i = 0; i < count; ++i) {
            throwIfCancelled(context.cancel);
            const auto index = static_cast<std::size_t>(i);
            Vec3 unit;
            try {
                if (index < transformed) {
                    unit = unitVector(x[index], y[index]);
                } else {
                    const auto wgs84 = context.transformer.transform(geometry.points.at(first + i));
                    unit = unitVector(wgs84.x(), wgs84.y());
                }
            } catch (const std::runtime_error& refusal) {
                // One bad point costs its record, not the layer.
                if (context.coordinateRefusal.isEmpty()) {
                    context.coordinateRefusal = QString::fromUtf8(refusal.what());
                }
                return false;
            }
            part.points.push_back(unit);
            feature.unitSum += unit;
            ++feature.coordinateCount;
            if (passesBudget(context.admittedCoordinates, feature.coordinateCount)) {
                throw VectorBudgetExceeded("The selected area exceeds the 300,000 source-coordinate budget. Enable "
                                           "area loading in Add Layer, or choose smaller bounds in Vector Loading.");
            }
        }
    }
    return true;
}

// Decodes the parts of a classified record; false when a point of it cannot
// be placed.
bool decodeParts(SourceRecordReadContext& context, int recordId, const GisFeatureGeometry& geometry,
    RecordKind kind, VectorSourceFeature& feature)
{
    // The points live where the feature's part list lives.
    std::pmr::memory_resource* const memory = feature.parts.get_allocator().resource();
    const qsizetype pointCount = geometry.points.size();
    const VectorPartOffsets offsets(geometry);
    feature.parts.reserve(static_cast<std::size_t>(offsets.count()));

    QString key = vectorRecordKey(recordId);
    for (qsizetype i = 0; i < offsets.count(); ++i) {
        const auto [start, end] = offsets.part(i);
        if (start < 0 || end > pointCount || end < start) {
            throw std::runtime_error("Invalid vector fragment.");
        }
        VectorSourcePart part{.points = std::pmr::vector<Vec3>(memory)};
        part.polygon = kind == RecordKind::Polygon;
        part.point = kind == RecordKind::Point;
        // The last part takes the key itself: most records have one part.
        part.key = i + 1 == offsets.count() ? std::move(key) : key;
        part.points.reserve(static_cast<std::size_t>(end - start));
        if (!decodePart(context, geometry, start, end, part, feature)) {
            return false;
        }
        if (!part.points.empty()) {
            feature.parts.push_back(std::move(part));
        }
    }
    return true;
}

} // namespace

// Features no cache owns, read together. They share one allocation, and
// their parts and points come from the block's arena: a record then costs no
// allocation of its own, and a large block fills large pages front to back,
// a few faults where small pages would take one per 4 KB, page after page.
// Parts keep their block alive as they keep a feature alive.
struct VectorFeatureBlock {
    VectorFeatureBlock(std::size_t features, std::size_t arenaBytes, std::pmr::memory_resource* upstream)
        : arena(arenaBytes, upstream)
    {
        this->features.reserve(features);
    }

    std::pmr::monotonic_buffer_resource arena; // outlives the features
    std::vector<VectorSourceFeature> features;
};

bool readsAttributeRows(const SourceRecordReadContext& context)
{
    return context.allAttributes && !context.result.overview;
}

namespace {

// The block the next uncached feature goes to. When the records still to come
// fill a block large enough for large pages, one block takes them all
// (bounded).
VectorFeatureBlock& featureBlock(SourceRecordReadContext& context)
{
    constexpr std::size_t smallBlockFeatures = 256;
    constexpr std::size_t largeBlockBytes = std::size_t(8) << 20; // where large pages are advised
    constexpr std::size_t largeBlockFeatures = largeBlockBytes / sizeof(VectorSourceFeature) + 1;
    constexpr std::size_t maximumBlockFeatures = std::size_t(1) << 18;
    // A one-point part and its point; bigger records make the arena grow.
    constexpr std::size_t arenaBytesPerFeature = sizeof(VectorSourcePart) + sizeof(Vec3);
    std::shared_ptr<VectorFeatureBlock>& block = context.featureBlock;
    if (!block || block->features.size() == block->features.capacity()) {
        // This record is among the visited ones already.
        const auto visited = static_cast<std::size_t>(std::max(context.visited, 1));
        const std::size_t remaining = context.recordIds.size() >= visited ? context.recordIds.size() - visited + 1 : 1;
        if (remaining >= largeBlockFeatures) {
            const std::size_t features = std::min(remaining, maximumBlockFeatures);
            block = std::make_shared<VectorFeatureBlock>(
                features, features * arenaBytesPerFeature, Vantrel::Core::Memory::hugePageMemoryResource());
            Vantrel::Core::Memory::adviseHugePages(block->features.data(),
                static_cast<qsizetype>(block->features.capacity() * sizeof(VectorSourceFeature)));
        } else {
            block = std::make_shared<VectorFeatureBlock>(smallBlockFeatures,
                smallBlockFeatures * arenaBytesPerFeature, std::pmr::new_delete_resource());
        }
    }
    return *block;
}

// The next feature of the current block, decoded in place rather than moved
// there: dropped again unless kept, so that a record skipped or refused
// halfway leaves no feature behind.
class UncachedFeature {
public:
    explicit UncachedFeature(SourceRecordReadContext& context)
        : m_block(context.featureBlock)
        , m_feature(m_block->features.emplace_back(
              VectorSourceFeature{.parts = std::pmr::vector<VectorSourcePart>(&m_block->arena)}))
    {
    }
    UncachedFeature(const UncachedFeature&) = delete;
    UncachedFeature& operator=(const UncachedFeature&) = delete;
    ~UncachedFeature()
    {
        if (!m_kept) {
            m_block->features.pop_back();
        }
    }

    VectorSourceFeature& feature() { return m_feature; }
    std::shared_ptr<const VectorSourceFeature> keep()
    {
        m_kept = true;
        return std::shared_ptr<const VectorSourceFeature>(m_block, &m_feature);
    }

private:
    const std::shared_ptr<VectorFeatureBlock>& m_block; // the context's, unchanged meanwhile
    VectorSourceFeature& m_feature;
    bool m_kept = false;
};

// The record id in decimal, as its parts carry it.
QString recordKey(const VectorSourceFeature& feature, int recordId)
{
    return feature.parts.empty() ? vectorRecordKey(recordId) : feature.parts.front().key;
}

// Inserts the row as QMap::insert does. The position after the last row the
// reader added is offered as a hint: with ids ascending it is right except
// where the key gains a digit, and a wrong hint only costs the usual search.
void addAttributeRow(SourceRecordReadContext& context, const QString& key, const QVariantMap& row)
{
    QMap<QString, QVariantMap>& rows = context.result.attributes;
    const bool hinted = context.attributeRowCount >= 0 && context.attributeRowCount == rows.size()
        && context.attributeRowsEnd == rows.cend();
    const auto added = hinted ? rows.insert(std::next(context.lastAttributeRow), key, row) : rows.insert(key, row);
    context.lastAttributeRow = added;
    context.attributeRowsEnd = rows.cend();
    context.attributeRowCount = rows.size();
}

// A record read without a geometry to place, or not read at all: which, the
// feature source's count of failed reads tells.
void countSkipped(SourceRecordReadContext& context)
{
    ++context.result.recordsWithoutExtent;
    const unsigned long long failures = context.featureSource.readFailure().count;
    if (failures != context.readFailures) {
        context.readFailures = failures;
        ++context.result.recordsUnread;
    }
}

// Reads and decodes the record; null when it is skipped. A feature no cache
// keeps hands its row to `uncachedRow` instead of holding it: the result's
// copy is then the only one, and the feature has none to release later.
std::shared_ptr<const VectorSourceFeature> decodeRecord(SourceRecordReadContext& context, int recordId,
    const GisFeatureGeometry* geometry, const QHash<QString, QVariant>* values, const QVariantMap* row,
    bool useCache, QVariantMap& uncachedRow)
{
    VectorImportResult& result = context.result;
    const bool withAttributes = readsAttributeRows(context);
    GisFeatureGeometry& read = context.readGeometry;
    // As a fresh geometry, with the room of its lists kept: two allocations
    // a record were most of what a one-point record cost to read.
    read.memoryLease.reset();
    read.shapeType = GisShapeType::None;
    read.extent = GisExtent();
    read.partStarts.clear();
    read.points.clear();
    read.simplified = false;
    read.collapsedToPoint = false;
    QMap<QString, QVariant> readRow;
    bool rowRead = false;
    if (geometry == nullptr) {
        // One read of the record for its geometry and its row.
        rowRead = withAttributes && values == nullptr && row == nullptr;
        if (!context.featureSource.readGeometryAndAttributes(
                recordId, context.request, read, rowRead ? &readRow : nullptr)) {
            countSkipped(context);
            return {};
        }
        geometry = &read;
    }
    if (geometry->points.isEmpty()) {
        countSkipped(context);
        return {};
    }
    const RecordKind kind = recordKind(*geometry);
    if (kind == RecordKind::Unsupported || drawsNothing(*geometry, kind)) {
        ++result.recordsWithoutExtent;
        return {};
    }

    // A cached feature outlives the import and is freed on any thread: plain heap.
    std::optional<VectorSourceFeature> cached;
    std::optional<UncachedFeature> uncached;
    if (useCache) {
        cached.emplace(VectorSourceFeature{.parts = std::pmr::vector<VectorSourcePart>(std::pmr::new_delete_resource())});
    } else {
        featureBlock(context); // makes room for one more
        uncached.emplace(context);
    }
    VectorSourceFeature& decoded = useCache ? *cached : uncached->feature();
    if (!decodeParts(context, recordId, *geometry, kind, decoded)) {
        ++result.recordsWithoutExtent;
        return {};
    }
    if (geometry->collapsedToPoint) {
        ++result.simplifiedRecords;
    }
    QMap<QString, QVariant>& kept = useCache ? decoded.attributes : uncachedRow;
    if (rowRead) {
        kept = std::move(readRow);
    } else if (withAttributes && row != nullptr) {
        kept = *row;
    } else if (withAttributes) {
        const QHash<QString, QVariant> read
            = values != nullptr ? *values : context.featureSource.attributes(recordId);
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            kept.insert(it.key(), it.value());
        }
    }
    decoded.attributesLoaded = useCache && withAttributes;

    throwIfCancelled(context.cancel);
    if (!useCache) {
        return uncached->keep();
    }
    auto feature = std::make_shared<VectorSourceFeature>(std::move(decoded));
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

// readSourceRecord with a row handed over either way.
bool readRecord(SourceRecordReadContext& context, int recordId, const GisFeatureGeometry* geometry,
    const QHash<QString, QVariant>* values, const QVariantMap* row)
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
    QVariantMap uncachedRow;
    if (useCache) {
        VectorSourceSession::SourceFeatureCache& cache = context.state.sourceFeatures;
        feature = cache.cache.get(recordId, cache.hits, cache.misses);
        if (feature && context.allAttributes && !feature->attributesLoaded) {
            feature.reset();
        }
    }
    if (!feature) {
        feature = decodeRecord(context, recordId, geometry, values, row, useCache, uncachedRow);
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
    if (context.parts.capacity() == 0) {
        // A part per record as a start: growing a list of a million parts
        // step by step copied it some twenty times.
        context.parts.reserve(context.recordIds.size());
    }
    // The last part takes the reference itself; the parts keep the feature alive.
    const VectorSourceFeature& kept = *feature;
    const std::size_t partCount = kept.parts.size();
    const bool runsKnown = context.separateRunParts == context.parts.size();
    for (std::size_t i = 0; i < partCount; ++i) {
        const VectorSourcePart* part = &kept.parts[i];
        context.parts.push_back(i + 1 == partCount ? std::shared_ptr<const VectorSourcePart>(std::move(feature), part)
                                                   : std::shared_ptr<const VectorSourcePart>(feature, part));
    }
    if (runsKnown && partCount == 1 && recordId > context.lastRunRecord) {
        context.separateRunParts = context.parts.size();
        context.lastRunRecord = recordId;
    }

    if (!result.overview) {
        if (context.allAttributes) {
            addAttributeRow(context, recordKey(kept, recordId), useCache ? kept.attributes : uncachedRow);
        } else {
            if (context.deferredAttributeIds.isEmpty()) {
                context.deferredAttributeIds.reserve(static_cast<qsizetype>(context.recordIds.size()));
            }
            context.deferredAttributeIds.append(recordId);
        }
    }
    ++result.recordCount;
    return true;
}

} // namespace

bool readSourceRecord(SourceRecordReadContext& context, int recordId, const GisFeatureGeometry* geometry,
    const QHash<QString, QVariant>* values)
{
    return readRecord(context, recordId, geometry, values, nullptr);
}

bool readSourceRecord(
    SourceRecordReadContext& context, int recordId, const GisFeatureGeometry& geometry, const QVariantMap& row)
{
    return readRecord(context, recordId, &geometry, nullptr, &row);
}

} // namespace Vantrel3D::GlobeRuntime
