#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <gdal.h>

#include <memory>

class GDALDataset;
class OGRFeature;
class OGRLayer;

namespace Vantrel::Viewer::FeatureSources {

class AttributeFieldsIgnored;
class GeoPackageGeometryRun;
struct GisFeatureGeometry;

// Rows (or geometries alone) of a close, ascending run of FIDs of a
// GeoPackage table, read with one statement over the run's FID range and
// without the geometry or the fields nobody asked for. Changing a layer's
// ignored fields restarts its reading, so reads by id could not keep a run
// going with them; the range puts the reading where the run starts instead.
// While it lives, the layer reads only that range; the layer's filter and
// ignored fields are put back at the end.
class FidRangeRead {
public:
    // Whether a range serves `fids` of `layer`: a GeoPackage table without an
    // attribute filter, ids that ascend strictly and lie close together.
    static bool fits(GDALDataset* dataset, OGRLayer* layer, const QList<int>& fids);
    // Prepares the layer for `fids` (which must fit); inactive, with the
    // layer as it was, when the driver refuses.
    FidRangeRead(OGRLayer* layer, const QList<int>& fids, const QSet<QString>& kept);
    // The same for reads of geometries only: every attribute field is
    // skipped, and the plain geometries of `dataset`'s table come straight
    // from its blobs.
    struct GeometriesOnly {};
    FidRangeRead(GDALDataset* dataset, OGRLayer* layer, const QList<int>& fids, GeometriesOnly);
    // The same for whole features, their geometry and fields as a read by
    // id gives them.
    struct WholeFeatures {};
    FidRangeRead(OGRLayer* layer, const QList<int>& fids, WholeFeatures);
    ~FidRangeRead();
    FidRangeRead(const FidRangeRead&) = delete;
    FidRangeRead& operator=(const FidRangeRead&) = delete;

    bool active() const { return m_layer != nullptr; }
    OGRLayer* layer() const { return m_layer; }

    // The feature `fid` (ascending from call to call), reading on through the
    // range; fetched by id when the range does not hand it over; null when
    // the layer does not hold it. The caller owns the feature.
    OGRFeature* feature(GIntBig fid);
    // The geometry of `fid` (ascending from call to call) read from its
    // blob, as OGR's feature would give it; false when `feature` has to
    // read it, with `out` to be filled afresh.
    bool geometry(GIntBig fid, GisFeatureGeometry& out);

private:
    // Puts the reading on the range of `fids`, with `ignored` in force while it lives.
    void start(OGRLayer* layer, const QList<int>& fids, std::unique_ptr<AttributeFieldsIgnored> ignored);

    OGRLayer* m_layer = nullptr;
    std::unique_ptr<AttributeFieldsIgnored> m_ignored;
    std::unique_ptr<GeoPackageGeometryRun> m_blobs;
    OGRFeature* m_ahead = nullptr; // read past the last request
    bool m_ended = false;
};

} // namespace Vantrel::Viewer::FeatureSources
