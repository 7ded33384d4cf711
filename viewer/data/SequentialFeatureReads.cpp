// Runs of ascending feature ids read in the layer's own order.
#include "viewer/data/SequentialFeatureReads.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <atomic>
#include <cstring>

namespace Vantrel::Viewer::FeatureSources::SequentialReads {

namespace {

// Per thread, since every reading thread has its own dataset and layers. The
// layer pointer is only compared, never used: every feature handed out is
// checked against the requested FID, so a stale state costs a fallback only.
struct RunState {
    const OGRLayer* layer = nullptr;
    GIntBig lastRequested = -1;
    // FID of the feature the layer's reading last returned; -1: not positioned.
    GIntBig lastRead = -1;
};

thread_local RunState t_run;

// Where this thread's reading of a layer stands, for reads by position.
struct PositionState {
    const OGRLayer* layer = nullptr;
    std::weak_ptr<const void> reading;
    // Position of the feature the reading gives next; -1: not known.
    qint64 next = -1;
};

thread_local PositionState t_position;

std::atomic<bool> g_enabled{true};

enum class Order { None, Shapefile, GeoPackage };

Order orderOf(GDALDataset* dataset)
{
    const GDALDriver* driver = dataset->GetDriver();
    if (driver == nullptr)
        return Order::None;
    const char* name = driver->GetDescription();
    if (std::strcmp(name, "ESRI Shapefile") == 0)
        return Order::Shapefile;
    if (std::strcmp(name, "GPKG") == 0)
        return Order::GeoPackage;
    return Order::None;
}

// A GeoPackage's reading decodes every record it passes, and one fetch by
// id costs about what reading a handful of records does: only short gaps are
// read through, longer ones (scattered ids of a spatial query) are fetched.
constexpr qint64 kGeoPackageReadGap = 8;

// Reads on to `fid`; null when the layer ends or its order passes it by.
OGRFeature* readOnTo(OGRLayer* layer, GIntBig fid, RunState& run)
{
    GIntBig previous = run.lastRead;
    run.lastRead = -1;
    for (qint64 skipped = 0; readsThrough(skipped); ++skipped) {
        OGRFeature* feature = layer->GetNextFeature();
        if (feature == nullptr)
            return nullptr;
        const GIntBig read = feature->GetFID();
        if (read == fid) {
            run.lastRead = read;
            return feature;
        }
        OGRFeature::DestroyFeature(feature);
        // Out of order (someone else moved the reading) or past the record.
        if (read <= previous || read > fid)
            return nullptr;
        previous = read;
    }
    return nullptr;
}

} // namespace

OGRFeature* featureAtPosition(OGRLayer* layer, const std::shared_ptr<const void>& reading, qint64 position)
{
    PositionState& state = t_position;
    const bool sameReading = state.layer == layer && !state.reading.expired()
        && !state.reading.owner_before(reading) && !reading.owner_before(state.reading);
    if (!sameReading || state.next < 0 || position < state.next) {
        layer->ResetReading();
        state = PositionState{layer, reading, 0};
    }
    for (;;) {
        OGRFeature* feature = layer->GetNextFeature();
        if (feature == nullptr) {
            state.next = -1;
            return nullptr;
        }
        if (state.next++ == position)
            return feature;
        OGRFeature::DestroyFeature(feature);
    }
}

void readingMoved(const OGRLayer* layer)
{
    if (t_position.layer == layer)
        t_position.next = -1;
}

bool enabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void setEnabled(bool enabled)
{
    g_enabled.store(enabled);
}

OGRFeature* featureInRun(GDALDataset* dataset, OGRLayer* layer, GIntBig fid)
{
    RunState& run = t_run;
    const bool sameLayer = run.layer == layer;
    // The record just asked for, asked again (its geometry, then its
    // attributes): fetched by id, and the run goes on after it, instead of
    // starting again from the layer's first record.
    if (sameLayer && fid == run.lastRequested)
        return nullptr;
    const bool continues =
        sameLayer && run.lastRequested >= 0 && fid > run.lastRequested && readsThrough(fid - run.lastRequested - 1);
    const bool positioned = sameLayer && run.lastRead >= 0 && fid > run.lastRead;
    if (!continues) {
        // A finished run lets go of the driver's reading (an open statement).
        if (sameLayer && run.lastRead >= 0)
            layer->ResetReading();
        run = RunState{layer, fid, -1};
        return nullptr;
    }
    run.lastRequested = fid;
    const Order order = orderOf(dataset);
    if (positioned) {
        // A shapefile's index file gives every record's offset, so a jump
        // costs what reading the next record does, and reading through a gap
        // would decode records nobody asked for (most of a zoomed-in view's
        // layer): only the record right after the last one read is read on.
        const qint64 gap = fid - run.lastRead - 1;
        const bool readThrough =
            order == Order::GeoPackage ? gap < kGeoPackageReadGap : order != Order::Shapefile && readsThrough(gap);
        if (gap == 0 || readThrough)
            return readOnTo(layer, fid, run);
    }

    // A run starts: position the reading just before the record.
    run.lastRead = -1;
    switch (order) {
    case Order::Shapefile:
        // A shapefile's FID is its record position.
        if (!layer->TestCapability(OLCFastSetNextByIndex) || layer->SetNextByIndex(fid) != OGRERR_NONE)
            return nullptr;
        return readOnTo(layer, fid, run);
    case Order::GeoPackage:
        if (fid >= kGeoPackageReadGap)
            return nullptr;
        layer->ResetReading();
        return readOnTo(layer, fid, run);
    case Order::None:
        break;
    }
    return nullptr;
}

} // namespace Vantrel::Viewer::FeatureSources::SequentialReads
