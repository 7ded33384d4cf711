#include "globe/vector/VectorRecordReading.h"

#include "globe/vector/VectorImportResult.h"
#include "globe/vector/SourceRecordReadContext.h"
#include "globe/vector/VectorAttributeRowSinks.h"
#include "globe/vector/VectorImportProfile.h"
#include "globe/vector/VectorKeptRecords.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;

void throwIfCancelled(const std::atomic<bool>& cancel)
{
    if (cancel.load()) {
        throw std::runtime_error("Operation cancelled.");
    }
}

double milliseconds(qint64 nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

// One batch read of `ids`, timed into `profile` when given.
void readBatch(SourceRecordReadContext& context, const QList<int>& ids, VectorImportProfile* profile)
{
    const GdalShapefileFeatureSource& source = context.featureSource;
    const bool withAttributes = readsAttributeRows(context);
    const GdalShapefileFeatureSource::BatchReadSnapshot before = source.batchReadSnapshot();
    QElapsedTimer batchTimer;
    batchTimer.start();
    const bool read = source.readFeatureBatch(ids, context.request, withAttributes,
        [&context, profile](int id, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>& values) {
            if (profile == nullptr) {
                return readSourceRecord(context, id, &geometry, &values);
            }
            QElapsedTimer visitTimer;
            visitTimer.start();
            const bool kept = readSourceRecord(context, id, &geometry, &values);
            profile->visitMilliseconds += milliseconds(visitTimer.nsecsElapsed());
            ++profile->visitedRecords;
            return kept;
        });
    if (profile != nullptr) {
        profile->batchReadMilliseconds += milliseconds(batchTimer.nsecsElapsed());
        const GdalShapefileFeatureSource::BatchReadSnapshot after = source.batchReadSnapshot();
        profile->batchReadCounters[0] += static_cast<std::int64_t>(after.featuresRead - before.featuresRead);
        profile->batchReadCounters[1] += static_cast<std::int64_t>(after.seeks - before.seeks);
        profile->batchReadCounters[2] += static_cast<std::int64_t>(after.rewinds - before.rewinds);
    }
    if (!read) {
        throwIfCancelled(context.cancel);
        throw std::runtime_error("SDK batch read failed; source may have changed.");
    }
}

} // namespace

bool readsAllVectorAttributes(const QJsonObject& settings)
{
    return !settings.contains(QStringLiteral("attributeFields"));
}

bool prepareVectorAttributeFields(const QJsonObject& settings, VectorImportResult& result)
{
    if (readsAllVectorAttributes(settings)) {
        return true;
    }
    for (const QJsonValue& field : settings.value(QStringLiteral("attributeFields")).toArray()) {
        const QString name = field.toString();
        if (!result.attributeFields.contains(name)) {
            result.attributeFields.append(name);
        }
    }
    return false;
}

void readVectorRecords(SourceRecordReadContext& context, VectorImportProfile* profile)
{
    VectorImportResult& result = context.result;
    const int total = static_cast<int>(context.recordIds.size());
    const QString reading = QStringLiteral("Reading geometries and attributes");
    reportProgress(context.progress, reading, 0, total);
    // A damaged source says the same for every record: once, to the log.
    const Vantrel::Formats::Common::Gdal::GdalErrorWatch messages(context.featureSource.path());
    const GdalShapefileFeatureSource::ReadRun run(context.featureSource);

    if (context.featureSource.usesFeatureLocatorTable()) {
        QList<int> batch;
        batch.reserve(static_cast<qsizetype>(context.recordIds.size()));
        const bool cellImport = !result.cellKeys.isEmpty();
        for (const int id : context.recordIds) {
            throwIfCancelled(context.cancel);
            if (!cellImport) {
                batch.append(id);
                continue;
            }
            // The reader repeats the lookup and counts it.
            const auto cached = context.state.sourceFeatures.cache.get(id);
            if (cached && (!context.allAttributes || cached->attributesLoaded)) {
                readSourceRecord(context, id, nullptr, nullptr);
            } else {
                batch.append(id);
            }
        }
        if (!batch.isEmpty()) {
            readBatch(context, batch, profile);
        }
        // Cached and batched records meet in record id order.
        std::stable_sort(context.parts.begin(), context.parts.end(),
            [](const std::shared_ptr<const VectorSourcePart>& a, const std::shared_ptr<const VectorSourcePart>& b) {
                return a->key.toLongLong() < b->key.toLongLong();
            });
    } else {
        // Records come through one ranged read where the source allows it,
        // with their rows when rows are read.
        std::optional<GdalShapefileFeatureSource::GeometryRun> geometries;
        const QList<int> ids(context.recordIds.cbegin(), context.recordIds.cend());
        if (!readsAttributeRows(context)) {
            geometries.emplace(context.featureSource, ids);
        } else {
            geometries.emplace(context.featureSource, ids, GdalShapefileFeatureSource::GeometryRun::WithRows{});
        }
        for (const int id : context.recordIds) {
            const VectorKeptRecords::Record* kept
                = context.keptRecords != nullptr ? context.keptRecords->find(id) : nullptr;
            if (kept != nullptr) {
                readSourceRecord(context, id, kept->geometry, kept->row);
            } else {
                readSourceRecord(context, id, nullptr, nullptr);
            }
        }
    }
    reportProgress(context.progress, reading, context.visited, total);

    if (!context.allAttributes && !result.attributeFields.isEmpty() && !context.deferredAttributeIds.isEmpty()) {
        reportProgress(context.progress, QStringLiteral("Reading required style fields"), 0,
            static_cast<int>(context.deferredAttributeIds.size()));
        if (!context.featureSource.readAttributeBatch(context.deferredAttributeIds, result.attributeFields,
                vectorImportRowSink(context.cancel, result.attributes))) {
            throw std::runtime_error("SDK style attribute read failed.");
        }
    }
}

} // namespace Vantrel3D::GlobeRuntime
