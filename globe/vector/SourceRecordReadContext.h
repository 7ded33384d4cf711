#pragma once

// Reading one source record of an import into unit-sphere parts, within the
// import's 300,000-coordinate budget and through the session's source
// feature cache.

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorProgress.h"
#include "globe/vector/VectorSourceFeature.h"
#include "globe/vector/VectorSourcePart.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GisFeatureGeometry.h"

#include "vantrel.globe_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateTransformer;
}
namespace Vantrel::Viewer::FeatureSources {
class GdalShapefileFeatureSource;
struct GisFeatureRequest;
}

namespace Vantrel3D::GlobeRuntime {

class VectorKeptRecords;
struct VectorFeatureBlock;
struct VectorImportResult;

// The import state the reader works on. The references point into the
// running import; the counters and lists accumulate over it, starting empty.
struct SourceRecordReadContext {
    static constexpr std::uint64_t coordinateBudget = 300'000;

    int visited = 0; // records passed to the reader so far
    const VectorProgressFunction& progress;
    const std::vector<int>& recordIds; // their count is the progress total
    const std::atomic<bool>& cancel;
    VectorImportResult& result;
    VectorSourceSession::State& state; // the import holds its lock
    bool allAttributes = false; // every attribute is read with the geometry
    const Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource& featureSource;
    const Vantrel::Viewer::FeatureSources::GisFeatureRequest& request;
    const Vantrel::Core::CoordinateSystems::CoordinateTransformer& transformer; // to WGS84
    const VectorKeptRecords* keptRecords = nullptr; // records the selection's query read anyway
    std::uint64_t admittedCoordinates = 0;
    Vec3 unitSum; // of the admitted features
    std::vector<std::shared_ptr<const VectorSourcePart>> parts; // each shares its feature
    QList<int> deferredAttributeIds; // attributes still to read, field by field
    // How many leading parts are known to be a drawing run each, without
    // comparing their keys: so far every record gave at most one part, in
    // ascending id order. `lastRunRecord` is the id of the last of them.
    std::size_t separateRunParts = 0;
    long long lastRunRecord = -1;
    // Why the first record skipped for its coordinates could not be placed:
    // an import left with nothing to draw fails with it.
    QString coordinateRefusal;
    // The feature source's count of failed reads when last looked at: a
    // skipped record that moved it was left out by the read error.
    unsigned long long readFailures = 0;

    // Reused from record to record, so that a record allocates only what it
    // keeps: the geometry of one record in flight, the coordinates of one
    // part, and the block that holds the features no cache will own.
    Vantrel::Viewer::FeatureSources::GisFeatureGeometry readGeometry;
    std::vector<double> partX;
    std::vector<double> partY;
    std::shared_ptr<VectorFeatureBlock> featureBlock;

    // The attribute row the reader added last, while the result's rows are as
    // it left them (same count, same map): records come in ascending id order
    // mostly, and the next row's key then sorts right after it.
    QMap<QString, QVariantMap>::const_iterator lastAttributeRow;
    QMap<QString, QVariantMap>::const_iterator attributeRowsEnd;
    qsizetype attributeRowCount = -1;
};

// Whether the import keeps each record's whole row with its geometry (every
// attribute asked for, and not an overview).
VANTREL_GLOBE_EXPORT bool readsAttributeRows(const SourceRecordReadContext& context);

// Reads record `recordId` (from `geometry` and `values` when given, else
// through the feature source or the source feature cache) and admits its
// parts. Always true, so that it can serve as a batch visitor; unreadable,
// empty or unsupported records, and records with a point that cannot be
// transformed to WGS84 (not finite, out of range), are counted in the
// result's `recordsWithoutExtent`, those a failed read left out also in its
// `recordsUnread`. Refusals throw VectorBudgetExceeded,
// cancellation and bad geometry std::runtime_error.
VANTREL_GLOBE_EXPORT bool readSourceRecord(SourceRecordReadContext& context, int recordId,
    const Vantrel::Viewer::FeatureSources::GisFeatureGeometry* geometry, const QHash<QString, QVariant>* values);
// The same with the record's geometry and its whole row (unused when the
// import reads no attributes with the geometry), as the feature source reads
// them together.
VANTREL_GLOBE_EXPORT bool readSourceRecord(SourceRecordReadContext& context, int recordId,
    const Vantrel::Viewer::FeatureSources::GisFeatureGeometry& geometry, const QVariantMap& row);

} // namespace Vantrel3D::GlobeRuntime
