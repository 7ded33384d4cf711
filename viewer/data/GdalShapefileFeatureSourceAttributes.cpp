// Attribute values and rows of records, with the value and row caches.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "formats/gdal/common/GdalErrorWatch.h"
#include "viewer/data/AttributeFieldsIgnored.h"
#include "viewer/data/FidRangeRead.h"
#include "viewer/data/OgrFieldValues.h"
#include "viewer/data/SequentialFeatureReads.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

using OgrFieldValues::featureRow;
using OgrFieldValues::fieldValue;

namespace {

constexpr int kMaximumPageRows = 1024;

QString valueCacheKey(int recordId, const QString& name)
{
    return QString::number(recordId) + QChar(0x1F) + name.trimmed().toCaseFolded();
}

bool isFidName(const QString& trimmedName)
{
    return trimmedName.compare(QLatin1String("ogr_fid"), Qt::CaseInsensitive) == 0;
}

QSet<QString> nameSet(const QList<QString>& names)
{
    return QSet<QString>(names.begin(), names.end());
}

// The field by OGR's own lookup, else by a case-insensitive comparison.
int findField(OGRFeatureDefn* definition, const QString& name)
{
    if (definition == nullptr)
        return -1;
    const int index = definition->GetFieldIndex(name.toUtf8().constData());
    if (index >= 0)
        return index;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = definition->GetFieldDefn(i);
        if (field != nullptr && QString::fromUtf8(field->GetNameRef()).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

struct PrefetchEntry {
    int recordId = 0;
    std::int32_t sequence = 0;
    std::int64_t fid = -1;
};

} // namespace

void GdalShapefileFeatureSource::cacheAttributeValueForRecord(int recordId, const QString& name,
                                                              const QVariant& value) const
{
    if (recordId < 0 || name.trimmed().isEmpty())
        return;
    const QString key = valueCacheKey(recordId, name);
    std::lock_guard<std::mutex> guard(m_attributeCacheMutex);
    m_attributeValueCache.insert(key, new QVariant(value), 1);
}

bool GdalShapefileFeatureSource::cachedAttributeValueForRecord(int recordId, const QString& name,
                                                               QVariant& out) const
{
    const QString key = valueCacheKey(recordId, name);
    std::lock_guard<std::mutex> guard(m_attributeCacheMutex);
    const QVariant* cached = m_attributeValueCache.object(key);
    if (cached == nullptr)
        return false;
    out = *cached;
    return true;
}

void GdalShapefileFeatureSource::cacheAttributesForRecord(int recordId, const QHash<QString, QVariant>& row) const
{
    if (recordId < 0)
        return;
    std::lock_guard<std::mutex> guard(m_attributeCacheMutex);
    m_attributeRowCache.insert(recordId, new QHash<QString, QVariant>(row), 1);
}

bool GdalShapefileFeatureSource::cachedAttributesForRecord(int recordId, QHash<QString, QVariant>& out) const
{
    std::lock_guard<std::mutex> guard(m_attributeCacheMutex);
    const QHash<QString, QVariant>* cached = m_attributeRowCache.object(recordId);
    if (cached == nullptr)
        return false;
    out = *cached;
    return true;
}

QVariant GdalShapefileFeatureSource::attributeValue(int recordId, const QString& name) const
{
    const QString trimmed = name.trimmed();
    if (!m_isOpen || recordId < 0 || trimmed.isEmpty())
        return {};
    if (isFidName(trimmed)) {
        if (!m_usesFeatureLocatorTable)
            return QVariant(qlonglong(recordId));
        if (recordId < m_locators.size())
            return QVariant(qlonglong(m_locators.at(recordId).fid));
        return {};
    }

    QVariant value;
    if (cachedAttributeValueForRecord(recordId, trimmed, value))
        return value;

    QHash<QString, QVariant> row;
    if (cachedAttributesForRecord(recordId, row)) {
        auto found = row.constFind(trimmed);
        for (auto it = row.constBegin(); found == row.constEnd() && it != row.constEnd(); ++it) {
            if (it.key().compare(trimmed, Qt::CaseInsensitive) == 0)
                found = it;
        }
        if (found != row.constEnd())
            value = found.value();
        cacheAttributeValueForRecord(recordId, trimmed, value);
        return value;
    }

    OGRFeature* feature = featureForRecord(datasetForCurrentThread(), recordId, nullptr);
    if (feature == nullptr)
        return {};
    value = fieldValue(feature, feature->GetDefnRef()->GetFieldIndex(trimmed.toUtf8().constData()));
    OGRFeature::DestroyFeature(feature);
    cacheAttributeValueForRecord(recordId, trimmed, value);
    return value;
}

QHash<QString, QVariant> GdalShapefileFeatureSource::attributes(int recordId) const
{
    QHash<QString, QVariant> row;
    if (!m_isOpen || recordId < 0)
        return row;
    if (cachedAttributesForRecord(recordId, row))
        return row;
    OGRFeature* feature = featureForRecord(datasetForCurrentThread(), recordId, nullptr);
    if (feature == nullptr)
        return row;
    row = featureRow(feature);
    OGRFeature::DestroyFeature(feature);
    cacheAttributesForRecord(recordId, row);
    return row;
}

void GdalShapefileFeatureSource::prefetchAttributeValues(const QList<int>& recordIds, const QString& name) const
{
    const QString trimmed = name.trimmed();
    if (!m_isOpen || recordIds.isEmpty() || trimmed.isEmpty() || isFidName(trimmed) || !m_usesFeatureLocatorTable)
        return;

    std::map<std::int32_t, std::vector<PrefetchEntry>> groups;
    for (const int recordId : recordIds) {
        QVariant cached;
        if (recordId < 0 || recordId >= m_locators.size() || cachedAttributeValueForRecord(recordId, trimmed, cached))
            continue;
        const FeatureLocator& locator = m_locators.at(recordId);
        groups[locator.layerIndex].push_back(PrefetchEntry{recordId, locator.sequence, locator.fid});
    }
    if (groups.empty())
        return;
    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);
    GDALDataset* dataset = datasetForCurrentThread();
    if (dataset == nullptr)
        return;

    for (auto& [layerIndex, entries] : groups) {
        std::sort(entries.begin(), entries.end(), [](const PrefetchEntry& a, const PrefetchEntry& b) {
            return a.sequence != b.sequence ? a.sequence < b.sequence : a.recordId < b.recordId;
        });
        OGRLayer* layer = dataset->GetLayer(layerIndex);
        if (layer == nullptr)
            continue;
        const int field = findField(layer->GetLayerDefn(), trimmed);
        if (field < 0) {
            for (const PrefetchEntry& entry : entries)
                cacheAttributeValueForRecord(entry.recordId, trimmed, QVariant());
            continue;
        }

        layer->SetSpatialFilter(nullptr);
        layer->ResetReading();
        SequentialReads::readingMoved(layer);
        std::size_t next = 0;
        for (qint64 position = 0; next < entries.size(); ++position) {
            OGRFeature* feature = layer->GetNextFeature();
            if (feature == nullptr)
                break;
            // Positions already passed (the table is stale) get no value.
            for (; next < entries.size() && entries[next].sequence < position; ++next)
                cacheAttributeValueForRecord(entries[next].recordId, trimmed, QVariant());
            if (next < entries.size() && entries[next].sequence == position) {
                const QVariant value = fieldValue(feature, field);
                for (; next < entries.size() && entries[next].sequence == position; ++next)
                    cacheAttributeValueForRecord(entries[next].recordId, trimmed, value);
            }
            OGRFeature::DestroyFeature(feature);
        }
        // The layer ended early: fall back to random access by FID.
        for (; next < entries.size(); ++next) {
            QVariant value;
            if (entries[next].fid >= 0) {
                if (OGRFeature* feature = layer->GetFeature(entries[next].fid)) {
                    value = fieldValue(feature, field);
                    OGRFeature::DestroyFeature(feature);
                }
            }
            cacheAttributeValueForRecord(entries[next].recordId, trimmed, value);
        }
        layer->ResetReading();
    }
}

bool GdalShapefileFeatureSource::readAttributeBatch(
    const QList<int>& recordIds, const QList<QString>& names,
    const std::function<bool(int, const QHash<QString, QVariant>&)>& rowCallback) const
{
    if (!rowCallback)
        return false;
    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);
    const QSet<QString> requested = nameSet(names);
    // Rows need neither the geometry nor the fields nobody asked for: the
    // layers a located batch reads skip decoding them while it runs. Reads by
    // FID are left alone: changing the ignored set restarts the driver's
    // reading, which would break the runs their sequential reads ride on; a
    // close run of a GeoPackage's FIDs reads its range instead (below).
    std::vector<std::unique_ptr<AttributeFieldsIgnored>> ignored;
    if (GDALDataset* dataset = m_isOpen && m_usesFeatureLocatorTable ? datasetForCurrentThread() : nullptr) {
        std::set<std::int32_t> layers;
        for (const int recordId : recordIds) {
            if (recordId >= 0 && recordId < m_locators.size())
                layers.insert(m_locators.at(recordId).layerIndex);
        }
        for (const std::int32_t index : layers) {
            if (OGRLayer* layer = index < dataset->GetLayerCount() ? dataset->GetLayer(index) : nullptr)
                ignored.push_back(std::make_unique<AttributeFieldsIgnored>(layer, requested));
        }
    }
    // One row for the whole batch: a hash per record cost more than its values.
    QHash<QString, QVariant> row;
    OgrFieldValues::FeatureRowPlan rowPlan;
    const auto visit = [&](int recordId, OGRFeature* feature) {
        OgrFieldValues::fillFeatureRow(feature, requested, row, rowPlan);
        return rowCallback(recordId, row);
    };
    if (!m_usesFeatureLocatorTable && m_isOpen) {
        GDALDataset* dataset = datasetForCurrentThread();
        OGRLayer* layer = dataset != nullptr ? fidLayer(dataset) : nullptr;
        if (FidRangeRead::fits(dataset, layer, recordIds)) {
            const ReadRun run(*this);
            FidRangeRead range(layer, recordIds, requested);
            if (range.active()) {
                for (const int recordId : recordIds) {
                    if (isCancellationRequested())
                        return false;
                    // Owned here: a row sink may throw.
                    CPLErrorReset();
                    const OGRFeatureUniquePtr feature(range.feature(recordId));
                    if (!feature) {
                        noteReadFailure();
                        return false;
                    }
                    if (!visit(recordId, feature.get()))
                        return false;
                }
                return true;
            }
        }
    }
    return visitFeatureBatch(recordIds, visit, false);
}

bool GdalShapefileFeatureSource::readAttributeOrdinalPage(
    int first, int count, const QList<QString>& names,
    const std::function<bool(int, const QHash<QString, QVariant>&)>& rowCallback) const
{
    if (!m_isOpen || !rowCallback || first < 0 || count < 0 || count > kMaximumPageRows
        || qint64(first) + count > m_featureCount || isCancellationRequested())
        return false;
    if (count == 0)
        return true;
    if (m_usesFeatureLocatorTable) {
        QList<int> recordIds;
        recordIds.reserve(count);
        for (int i = 0; i < count; ++i)
            recordIds.append(first + i);
        return readAttributeBatch(recordIds, names, rowCallback);
    }
    QSet<long long> delivered;
    return readProviderAttributePage(
        datasetForCurrentThread(), m_sourceLayerIndex, first, count, names, m_cancel,
        [&](long long fid, const QHash<QString, QVariant>& row) {
            if (fid < 0 || fid > std::numeric_limits<std::int32_t>::max() || delivered.contains(fid))
                return false;
            delivered.insert(fid);
            return rowCallback(int(fid), row);
        },
        nullptr);
}

bool GdalShapefileFeatureSource::readProviderAttributePage(
    GDALDataset* dataset, int layerIndex, int first, int count, const QList<QString>& names,
    const std::function<bool()>& cancel, const std::function<bool(long long, const QHash<QString, QVariant>&)>& rowCallback,
    bool* reachedEnd)
{
    if (reachedEnd != nullptr)
        *reachedEnd = false;
    const auto cancelled = [&] { return cancel && cancel(); };
    if (dataset == nullptr || !rowCallback || first < 0 || unsigned(count) > unsigned(kMaximumPageRows)
        || qint64(first) + count > qint64(std::numeric_limits<std::int32_t>::max()) || cancelled())
        return false;
    OGRLayer* layer = nullptr;
    if (layerIndex < 0) {
        if (dataset->GetLayerCount() > 0)
            layer = dataset->GetLayer(0);
    } else {
        layer = dataset->GetLayer(layerIndex);
    }
    if (layer == nullptr)
        return false;
    if (count == 0)
        return true;

    const QSet<QString> requested = nameSet(names);
    layer->SetSpatialFilter(nullptr);
    layer->ResetReading();
    SequentialReads::readingMoved(layer);
    qint64 position = 0;
    if (first >= 1 && layer->TestCapability(OLCFastSetNextByIndex) && layer->SetNextByIndex(first) == OGRERR_NONE) {
        position = first;
    } else {
        layer->ResetReading();
    }

    const qint64 end = qint64(first) + count;
    while (position < end) {
        if (cancelled())
            return false;
        CPLErrorReset();
        OGRFeature* feature = layer->GetNextFeature();
        if (feature == nullptr) {
            if (CPLGetLastErrorType() < CE_Failure && !cancelled() && reachedEnd != nullptr) {
                *reachedEnd = true;
                return true;
            }
            return false;
        }
        bool keepGoing = true;
        if (position >= first)
            keepGoing = rowCallback(feature->GetFID(), featureRow(feature, requested));
        OGRFeature::DestroyFeature(feature);
        if (!keepGoing)
            return false;
        ++position;
    }
    return !cancelled();
}

int GdalShapefileFeatureSource::recordIdForProviderRow(int layerIndex, int row, long long fid) const
{
    if (!m_isOpen || layerIndex < 0 || row < 0 || isCancellationRequested()
        || (m_sourceLayerIndex >= 0 && m_sourceLayerIndex != layerIndex))
        return -1;
    if (m_usesFeatureLocatorTable) {
        // Rows ascend by (layer, sequence): the first row not before the key.
        qsizetype first = 0;
        qsizetype count = m_locators.size();
        while (count > 0) {
            const qsizetype half = count / 2;
            const FeatureLocator locator = m_locators.at(first + half);
            if (locator.layerIndex != layerIndex ? locator.layerIndex < layerIndex : locator.sequence < row) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (first == m_locators.size())
            return -1;
        const FeatureLocator found = m_locators.at(first);
        if (found.layerIndex != layerIndex || found.sequence != row || found.fid != fid)
            return -1;
        return int(first);
    }
    if (fid < 0 || fid > std::numeric_limits<std::int32_t>::max())
        return -1;
    GDALDataset* dataset = datasetForCurrentThread();
    if (dataset == nullptr)
        return -1;
    if (m_sourceLayerIndex < 0 && layerIndex != 0)
        return -1;
    bool matched = false;
    const bool ok = readProviderAttributePage(
        dataset, layerIndex, row, 1, {}, m_cancel,
        [&](long long rowFid, const QHash<QString, QVariant>&) {
            matched = rowFid == fid;
            return matched;
        },
        nullptr);
    return ok && matched ? int(fid) : -1;
}

} // namespace Vantrel::Viewer::FeatureSources
