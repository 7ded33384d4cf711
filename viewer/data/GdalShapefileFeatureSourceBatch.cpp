// Reading many records in one ordered pass per layer.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/AttributeFieldsIgnored.h"
#include "viewer/data/FidRangeRead.h"
#include "viewer/data/GeometryCollapse.h"
#include "viewer/data/OgrFieldValues.h"
#include "viewer/data/SequentialFeatureReads.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QSet>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// Ids in strictly ascending order hold no repeat, so the set that drops
// repeats is only built for other orders: for a page of a quarter of a
// million ids it cost about as much as reading their geometries.
class RepeatFilter {
public:
    explicit RepeatFilter(const QList<int>& recordIds)
        : m_ascending(std::adjacent_find(recordIds.cbegin(), recordIds.cend(), std::greater_equal<int>())
                      == recordIds.cend())
    {
        if (!m_ascending)
            m_seen.reserve(recordIds.size());
    }

    // True the first time `recordId` is offered.
    bool first(int recordId)
    {
        if (m_ascending)
            return true;
        if (m_seen.contains(recordId))
            return false;
        m_seen.insert(recordId);
        return true;
    }

private:
    bool m_ascending;
    QSet<int> m_seen;
};

} // namespace

bool GdalShapefileFeatureSource::visitFeatureBatch(const QList<int>& recordIds,
                                                   const std::function<bool(int, OGRFeature*)>& visitor,
                                                   bool ignoreAttributeFields) const
{
    if (!m_isOpen || !visitor)
        return false;
    // A damaged layer says the same for every record of a batch: once, to the log.
    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);
    GDALDataset* dataset = datasetForCurrentThread();
    if (dataset == nullptr)
        return false;
    const ReadRun run(*this);

    if (!m_usesFeatureLocatorTable) {
        RepeatFilter repeats(recordIds);
        for (const int recordId : recordIds) {
            if (isCancellationRequested() || recordId < 0)
                return false;
            if (!repeats.first(recordId))
                continue;
            // Owned here: a visitor may throw.
            const OGRFeatureUniquePtr feature(featureForRecord(dataset, recordId, nullptr));
            if (!feature || !visitor(recordId, feature.get()))
                return false;
        }
        return true;
    }

    std::map<std::int32_t, std::map<std::int32_t, int>> groups;
    for (const int recordId : recordIds) {
        if (recordId < 0 || recordId >= m_locators.size())
            return false;
        const FeatureLocator& locator = m_locators.at(recordId);
        groups[locator.layerIndex].emplace(locator.sequence, recordId);
    }
    // Rows read from a cache changed under the source name other features.
    if (!indexCacheIntact())
        return false;

    // GDAL's first failure of the reads below; the visitors' own calls are
    // not the reads' business.
    QString failure;
    const auto notedRead = [&failure] {
        if (failure.isEmpty() && CPLGetLastErrorType() >= CE_Failure)
            failure = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
    };
    // The rows were read at open: a layer that ends before one, or holds
    // another feature in its place, is damaged or was changed since.
    const auto lost = [&](qint64 fid) {
        if (failure.isEmpty())
            noteSourceChanged(fid);
        else
            noteReadFailure(failure);
        return false;
    };
    for (const auto& [layerIndex, wanted] : groups) {
        OGRLayer* layer = dataset->GetLayer(layerIndex);
        if (layer == nullptr)
            return false;
        const AttributeFieldsIgnored ignored(layer, ignoreAttributeFields);
        SequentialReads::readingMoved(layer);
        if (layer->GetSpatialFilter() != nullptr)
            layer->SetSpatialFilter(nullptr);

        bool useJumps = layer->TestCapability(OLCFastSetNextByIndex);
        qint64 position = 0;
        const auto rewind = [&] {
            layer->ResetReading();
            useJumps = false;
            position = 0;
            ++m_batchRewinds;
        };
        const auto jumpTo = [&](qint64 target) {
            if (layer->SetNextByIndex(target) == OGRERR_NONE) {
                position = target;
                ++m_batchSeeks;
            } else {
                rewind();
            }
        };
        // Another row where the open read one: a view whose order changes
        // from read to read (ORDER BY random()) still holds its rows under
        // their FIDs, found again in one more pass; a row no FID finds is lost.
        const auto readRestByFid = [&](auto from, auto end) {
            std::map<std::int64_t, int> byFid;
            for (auto rest = from; rest != end; ++rest) {
                const std::int64_t fid = m_locators.at(rest->second).fid;
                if (fid < 0 || !byFid.emplace(fid, rest->second).second)
                    return lost(m_locators.at(from->second).fid);
            }
            rewind();
            while (!byFid.empty()) {
                if (isCancellationRequested())
                    return false;
                CPLErrorReset();
                const OGRFeatureUniquePtr row(layer->GetNextFeature());
                notedRead();
                if (!row)
                    return lost(byFid.cbegin()->first);
                ++m_batchFeaturesRead;
                const auto found = byFid.find(row->GetFID());
                if (found == byFid.cend())
                    continue;
                const int recordId = found->second;
                byFid.erase(found);
                if (!visitor(recordId, row.get()))
                    return false;
            }
            return true;
        };
        auto next = wanted.cbegin();
        if (useJumps && next->first > 0)
            jumpTo(next->first);
        else
            rewind();

        while (next != wanted.cend()) {
            if (isCancellationRequested())
                return false;
            if (useJumps && next->first > position && (position == 0 || !SequentialReads::readsThrough(next->first - position)))
                jumpTo(next->first);
            CPLErrorReset();
            const OGRFeatureUniquePtr feature(layer->GetNextFeature());
            // A row read through on the way (one the open left out, its
            // geometry undecodable) fails no record of the batch, nor does
            // one a streaming driver parsed ahead while reading a wanted row
            // that comes back with its geometry.
            if (!feature || (position == next->first && feature->GetGeometryRef() == nullptr))
                notedRead();
            if (!feature)
                return lost(m_locators.at(next->second).fid);
            ++m_batchFeaturesRead;
            bool keepGoing = true;
            if (position == next->first) {
                const std::int64_t fid = m_locators.at(next->second).fid;
                if (fid >= 0 && fid != feature->GetFID()) {
                    if (!readRestByFid(next, wanted.cend()))
                        return false;
                    break;
                }
                keepGoing = visitor(next->second, feature.get());
                ++next;
            }
            if (!keepGoing)
                return false;
            ++position;
        }
    }
    // GDAL read on past a record it could not decode: the batch is whole
    // but for that record, and says why.
    if (!failure.isEmpty())
        noteReadFailure(failure);
    return true;
}

bool GdalShapefileFeatureSource::readFeatureBatch(
    const QList<int>& recordIds, const GisFeatureRequest& request, bool withAttributes,
    const std::function<bool(int, const GisFeatureGeometry&, const QHash<QString, QVariant>&)>& callback) const
{
    if (!m_isOpen || !callback)
        return false;
    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);

    if (m_usesFeatureLocatorTable) {
        return visitFeatureBatch(
            recordIds,
            [&](int recordId, OGRFeature* feature) {
                const FeatureLocator& locator = m_locators.at(recordId);
                GisFeatureGeometry geometry;
                if (Collapse::applies(request, locator.shapeType, locator.extent)) {
                    geometry = Collapse::collapsedGeometry(locator.shapeType, locator.extent);
                } else if (locator.hasCachedGeometry) {
                    geometry = locator.geometry();
                    geometry.shapeType = locator.shapeType;
                    geometry.extent = locator.extent;
                } else {
                    // A geometry without content is passed on too; the caller decides.
                    decodeFeatureGeometry(feature, locator.shapeType, locator.extent, geometry);
                    geometry.extent = locator.extent;
                }
                const QHash<QString, QVariant> row =
                    withAttributes ? OgrFieldValues::featureRow(feature) : QHash<QString, QVariant>();
                return callback(recordId, geometry, row);
            },
            !withAttributes);
    }

    // Geometries alone of a close run of a GeoPackage's FIDs come through one
    // statement over the run's range that skips every attribute field: the
    // fields were about a quarter of reading a point record.
    GDALDataset* dataset = withAttributes ? nullptr : datasetForCurrentThread();
    OGRLayer* layer = dataset != nullptr ? fidLayer(dataset) : nullptr;
    std::optional<ReadRun> run;
    std::optional<FidRangeRead> range;
    if (FidRangeRead::fits(dataset, layer, recordIds)) {
        run.emplace(*this);
        range.emplace(dataset, layer, recordIds, FidRangeRead::GeometriesOnly{});
    }
    FidRangeRead* rangeRead = range && range->active() ? &*range : nullptr;

    RepeatFilter repeats(recordIds);
    // One geometry for the whole run: its lists keep their room from record
    // to record.
    GisFeatureGeometry geometry;
    for (const int recordId : recordIds) {
        if (!repeats.first(recordId))
            continue;
        if (isCancellationRequested() || recordId < 0)
            return false;
        // As the located path above, a batch leaves the geometry cache alone.
        if (!readRecordGeometry(recordId, request, geometry, nullptr, false, rangeRead))
            return false;
        const QHash<QString, QVariant> row = withAttributes ? attributes(recordId) : QHash<QString, QVariant>();
        if (!callback(recordId, geometry, row))
            return false;
    }
    return true;
}

} // namespace Vantrel::Viewer::FeatureSources
