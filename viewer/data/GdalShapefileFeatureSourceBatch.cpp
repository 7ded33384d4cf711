// Reading many records in one ordered pass per layer.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "viewer/data/GeometryCollapse.h"
#include "viewer/data/OgrFieldValues.h"
#include "viewer/data/SequentialFeatureReads.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QByteArrayList>
#include <QSet>

#include <map>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// The layer's ignored-field set, so that a batch can put it back.
QByteArrayList ignoredFields(OGRLayer* layer)
{
    QByteArrayList names;
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        if (definition->GetFieldDefn(i)->IsIgnored())
            names.append(QByteArray(definition->GetFieldDefn(i)->GetNameRef()));
    }
    for (int i = 0; i < definition->GetGeomFieldCount(); ++i) {
        const OGRGeomFieldDefn* field = definition->GetGeomFieldDefn(i);
        if (!field->IsIgnored())
            continue;
        // An unnamed first geometry field is addressed by OGR's reserved name.
        const QByteArray name(field->GetNameRef());
        names.append(name.isEmpty() && i == 0 ? QByteArray("OGR_GEOMETRY") : name);
    }
    if (definition->IsStyleIgnored())
        names.append(QByteArray("OGR_STYLE"));
    return names;
}

bool setIgnoredFields(OGRLayer* layer, const QByteArrayList& names)
{
    std::vector<const char*> list;
    list.reserve(std::size_t(names.size()) + 1);
    for (const QByteArray& name : names)
        list.push_back(name.constData());
    list.push_back(nullptr);
    return layer->SetIgnoredFields(list.data()) == OGRERR_NONE;
}

// Ignores every attribute field of a layer for as long as it lives.
class AttributeFieldsIgnored {
public:
    AttributeFieldsIgnored(OGRLayer* layer, bool ignore)
    {
        if (!ignore || !layer->TestCapability(OLCIgnoreFields))
            return;
        m_previous = ignoredFields(layer);
        QByteArrayList attributes;
        OGRFeatureDefn* definition = layer->GetLayerDefn();
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            attributes.append(QByteArray(definition->GetFieldDefn(i)->GetNameRef()));
        if (setIgnoredFields(layer, attributes))
            m_layer = layer;
        else
            setIgnoredFields(layer, m_previous);
    }
    AttributeFieldsIgnored(const AttributeFieldsIgnored&) = delete;
    AttributeFieldsIgnored& operator=(const AttributeFieldsIgnored&) = delete;
    ~AttributeFieldsIgnored()
    {
        if (m_layer != nullptr)
            setIgnoredFields(m_layer, m_previous);
    }

private:
    OGRLayer* m_layer = nullptr;
    QByteArrayList m_previous;
};

} // namespace

bool GdalShapefileFeatureSource::visitFeatureBatch(const QList<int>& recordIds,
                                                   const std::function<bool(int, OGRFeature*)>& visitor,
                                                   bool ignoreAttributeFields) const
{
    if (!m_isOpen || !visitor)
        return false;
    GDALDataset* dataset = datasetForCurrentThread();
    if (dataset == nullptr)
        return false;

    if (!m_usesFeatureLocatorTable) {
        QSet<int> visited;
        for (const int recordId : recordIds) {
            if (isCancellationRequested() || recordId < 0)
                return false;
            if (visited.contains(recordId))
                continue;
            visited.insert(recordId);
            OGRFeature* feature = featureForRecord(dataset, recordId, nullptr);
            if (feature == nullptr)
                return false;
            const bool keepGoing = visitor(recordId, feature);
            OGRFeature::DestroyFeature(feature);
            if (!keepGoing)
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

    for (const auto& [layerIndex, wanted] : groups) {
        OGRLayer* layer = dataset->GetLayer(layerIndex);
        if (layer == nullptr)
            return false;
        const AttributeFieldsIgnored ignored(layer, ignoreAttributeFields);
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
            OGRFeature* feature = layer->GetNextFeature();
            if (feature == nullptr)
                return false;
            ++m_batchFeaturesRead;
            bool keepGoing = true;
            if (position == next->first) {
                const std::int64_t fid = m_locators.at(next->second).fid;
                keepGoing = (fid < 0 || fid == feature->GetFID()) && visitor(next->second, feature);
                ++next;
            }
            OGRFeature::DestroyFeature(feature);
            if (!keepGoing)
                return false;
            ++position;
        }
    }
    return true;
}

bool GdalShapefileFeatureSource::readFeatureBatch(
    const QList<int>& recordIds, const GisFeatureRequest& request, bool withAttributes,
    const std::function<bool(int, const GisFeatureGeometry&, const QHash<QString, QVariant>&)>& callback) const
{
    if (!m_isOpen || !callback)
        return false;

    if (m_usesFeatureLocatorTable) {
        return visitFeatureBatch(
            recordIds,
            [&](int recordId, OGRFeature* feature) {
                const FeatureLocator& locator = m_locators.at(recordId);
                GisFeatureGeometry geometry;
                if (Collapse::applies(request, locator.shapeType, locator.extent)) {
                    geometry = Collapse::collapsedGeometry(locator.shapeType, locator.extent);
                } else if (locator.hasCachedGeometry) {
                    geometry = locator.geometry;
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

    QSet<int> seen;
    for (const int recordId : recordIds) {
        if (seen.contains(recordId))
            continue;
        seen.insert(recordId);
        if (isCancellationRequested() || recordId < 0)
            return false;
        GisFeatureGeometry geometry;
        if (!readGeometry(recordId, request, geometry))
            return false;
        const QHash<QString, QVariant> row = withAttributes ? attributes(recordId) : QHash<QString, QVariant>();
        if (!callback(recordId, geometry, row))
            return false;
    }
    return true;
}

} // namespace Vantrel::Viewer::FeatureSources
