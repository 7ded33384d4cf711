#include "viewer/data/FidRangeRead.h"

#include "core/foundation/serialization/SqlIdentifier.h"
#include "viewer/data/AttributeFieldsIgnored.h"
#include "viewer/data/GeoPackageGeometryRun.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// Below this many ids the statement a range prepares costs more than reading
// on from where the layer stands.
constexpr qsizetype kMinimumIds = 16;
// A range reads every record between its ends: at most this many per id asked
// for, beyond which fetches by id are cheaper.
constexpr qint64 kMaximumSpanPerId = 4;

bool isGeoPackage(GDALDataset* dataset)
{
    const GDALDriver* driver = dataset->GetDriver();
    return driver != nullptr && std::strcmp(driver->GetDescription(), "GPKG") == 0;
}

bool closeAscending(const QList<int>& fids)
{
    if (fids.size() < kMinimumIds || fids.constFirst() < 0)
        return false;
    const qint64 span = qint64(fids.constLast()) - fids.constFirst() + 1;
    return span <= kMaximumSpanPerId * fids.size()
        && std::adjacent_find(fids.cbegin(), fids.cend(), std::greater_equal<int>()) == fids.cend();
}

} // namespace

bool FidRangeRead::fits(GDALDataset* dataset, OGRLayer* layer, const QList<int>& fids)
{
    if (dataset == nullptr || layer == nullptr || !closeAscending(fids) || !isGeoPackage(dataset))
        return false;
    const char* fidColumn = layer->GetFIDColumn();
    return fidColumn != nullptr && *fidColumn != '\0' && layer->GetAttrQueryString() == nullptr
        && layer->TestCapability(OLCIgnoreFields);
}

FidRangeRead::FidRangeRead(OGRLayer* layer, const QList<int>& fids, const QSet<QString>& kept)
{
    layer->SetSpatialFilter(nullptr);
    start(layer, fids, std::make_unique<AttributeFieldsIgnored>(layer, kept));
}

FidRangeRead::FidRangeRead(OGRLayer* layer, const QList<int>& fids, WholeFeatures)
{
    layer->SetSpatialFilter(nullptr);
    start(layer, fids, std::make_unique<AttributeFieldsIgnored>(layer, false));
}

FidRangeRead::FidRangeRead(GDALDataset* dataset, OGRLayer* layer, const QList<int>& fids, GeometriesOnly)
{
    layer->SetSpatialFilter(nullptr);
    start(layer, fids, std::make_unique<AttributeFieldsIgnored>(layer, true));
    if (m_layer != nullptr)
        m_blobs = GeoPackageGeometryRun::open(dataset, layer, fids.constFirst(), fids.constLast());
}

void FidRangeRead::start(OGRLayer* layer, const QList<int>& fids, std::unique_ptr<AttributeFieldsIgnored> ignored)
{
    m_ignored = std::move(ignored);
    const QByteArray column = Core::Serialization::quotedSqlIdentifier(layer->GetFIDColumn());
    const QByteArray range = column + " >= " + QByteArray::number(fids.constFirst()) + " AND " + column
        + " <= " + QByteArray::number(fids.constLast());
    if (layer->SetAttributeFilter(range.constData()) != OGRERR_NONE) {
        layer->SetAttributeFilter(nullptr);
        m_ignored.reset();
        return;
    }
    m_layer = layer;
}

FidRangeRead::~FidRangeRead()
{
    if (m_layer == nullptr)
        return;
    OGRFeature::DestroyFeature(m_ahead);
    m_layer->SetAttributeFilter(nullptr);
}

OGRFeature* FidRangeRead::feature(GIntBig fid)
{
    if (m_layer == nullptr)
        return nullptr;
    // Beside a run over the blobs the layer's own reading never starts:
    // the records the run leaves are fetched by id.
    if (m_blobs)
        return m_layer->GetFeature(fid);
    while (!m_ended) {
        OGRFeature* next = m_ahead != nullptr ? m_ahead : m_layer->GetNextFeature();
        m_ahead = nullptr;
        if (next == nullptr) {
            m_ended = true;
            break;
        }
        const GIntBig read = next->GetFID();
        if (read == fid)
            return next;
        if (read > fid) {
            m_ahead = next; // the record asked for is not where the order puts it
            break;
        }
        OGRFeature::DestroyFeature(next); // a record nobody asked for
    }
    return m_layer->GetFeature(fid);
}

bool FidRangeRead::geometry(GIntBig fid, GisFeatureGeometry& out)
{
    return m_blobs && m_blobs->read(fid, out);
}

} // namespace Vantrel::Viewer::FeatureSources
