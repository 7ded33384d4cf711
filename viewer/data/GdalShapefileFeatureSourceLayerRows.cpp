// Records to the rows of the vector layer the source reads for: hits, drawing
// and labels name features by those rows while edits are pending.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "formats/gdal/vectorlayer/GdalVectorLayerSource.h"
#include "viewer/data/AttributeFieldsIgnored.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

// FID to row of a FID-addressed source. Most files number their rows
// without gaps (FIDs first .. first + count - 1), which needs no list.
struct LayerRowTable {
    bool contiguous = true;
    GIntBig firstFid = 0;
    GIntBig count = 0;
    // Otherwise (FID, row) sorted by FID, and the FIDs by row.
    std::vector<std::pair<GIntBig, int>> rows;
    std::vector<GIntBig> fids;

    int rowOf(GIntBig fid) const
    {
        if (contiguous)
            return fid >= firstFid && fid - firstFid < count ? int(fid - firstFid) : -1;
        const auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(fid, 0));
        return it != rows.end() && it->first == fid ? it->second : -1;
    }

    GIntBig fidOf(int row) const
    {
        if (row < 0 || row >= count)
            return -1;
        return contiguous ? firstFid + row : fids[size_t(row)];
    }
};

namespace {

struct FeatureDeleter {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};

// One pass over the layer in reading order; attribute fields are skipped.
std::shared_ptr<const LayerRowTable> readLayerRows(OGRLayer* layer)
{
    auto table = std::make_shared<LayerRowTable>();
    std::vector<std::pair<GIntBig, int>> rows;
    {
        const AttributeFieldsIgnored ignored(layer, true);
        layer->SetSpatialFilter(nullptr);
        layer->ResetReading();
        for (std::unique_ptr<OGRFeature, FeatureDeleter> feature(layer->GetNextFeature()); feature;
             feature.reset(layer->GetNextFeature())) {
            if (!Formats::Common::Gdal::featureHasRow(*feature))
                continue;
            if (rows.size() >= size_t(std::numeric_limits<int>::max()))
                break;
            rows.emplace_back(feature->GetFID(), int(rows.size()));
        }
        layer->ResetReading();
    }
    table->count = GIntBig(rows.size());
    table->firstFid = rows.empty() ? 0 : rows.front().first;
    for (size_t i = 0; i < rows.size() && table->contiguous; ++i)
        table->contiguous = rows[i].first == table->firstFid + GIntBig(i);
    if (!table->contiguous) {
        table->fids.reserve(rows.size());
        for (const auto& entry : rows)
            table->fids.push_back(entry.first);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        table->rows = std::move(rows);
    }
    return table;
}

} // namespace

int GdalShapefileFeatureSource::layerRowForRecord(int recordId) const
{
    if (!m_isOpen || recordId < 0)
        return -1;
    // Locator rows are the features with geometry in reading order already.
    if (m_usesFeatureLocatorTable)
        return recordId < m_locators.size() ? recordId : -1;
    const std::shared_ptr<const LayerRowTable> table = layerRowTable();
    return table ? table->rowOf(recordId) : -1;
}

int GdalShapefileFeatureSource::recordForLayerRow(int row) const
{
    if (!m_isOpen || row < 0)
        return -1;
    if (m_usesFeatureLocatorTable)
        return row < m_locators.size() ? row : -1;
    const std::shared_ptr<const LayerRowTable> table = layerRowTable();
    const GIntBig fid = table ? table->fidOf(row) : -1;
    return fid >= 0 && fid <= std::numeric_limits<std::int32_t>::max() ? int(fid) : -1;
}

std::shared_ptr<const LayerRowTable> GdalShapefileFeatureSource::layerRowTable() const
{
    // Held through the pass, so concurrent first callers read the layer once.
    std::lock_guard<std::mutex> guard(m_layerRowMutex);
    if (m_layerRows)
        return m_layerRows;
    GDALDataset* dataset = datasetForCurrentThread();
    if (dataset == nullptr)
        return nullptr;
    // The layer the queries read: FIDs are record ids only on that one.
    OGRLayer* layer = m_sourceLayerIndex < 0 ? (dataset->GetLayerCount() > 0 ? dataset->GetLayer(0) : nullptr)
                                             : dataset->GetLayer(m_sourceLayerIndex);
    if (layer == nullptr)
        return nullptr;
    m_layerRows = readLayerRows(layer);
    return m_layerRows;
}

} // namespace Vantrel::Viewer::FeatureSources
