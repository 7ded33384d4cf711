#pragma once

#include "vantrel.viewer_export.h"

#include <QtGlobal>

#include <gdal.h>

#include <memory>

class GDALDataset;
class OGRFeature;
class OGRLayer;

namespace Vantrel::Viewer::FeatureSources::SequentialReads {

// Gaps up to this many positions are read through; longer ones are jumped.
constexpr qint64 kSeekGap = 4096;

inline bool readsThrough(qint64 gap)
{
    return gap < kSeekGap;
}

// The feature `fid` of `layer`, read in the layer's natural order when the
// request continues an ascending run of this thread's previous requests, so
// that a scan costs no seek per record. Null when the request starts no run,
// or the layer's order does not give `fid` (the caller then fetches it by id).
// Only drivers whose order ascends by FID and whose FIDs are unique take part.
OGRFeature* featureInRun(GDALDataset* dataset, OGRLayer* layer, GIntBig fid);

// The feature at `position` of `layer`'s unfiltered reading order, for rows
// found again by their position alone: read on from this thread's last such
// read where it lies behind, else from the start, so that ascending requests
// cost one pass of the layer, not one each. `reading` is the open it belongs
// to: a layer of a later open, even at the same address, starts afresh.
OGRFeature* featureAtPosition(OGRLayer* layer, const std::shared_ptr<const void>& reading, qint64 position);
// Forgets this thread's place in `layer`'s reading, which another read moved.
void readingMoved(const OGRLayer* layer);

// Off only in tests and benchmarks, to compare with reads by id.
bool enabled();
VANTREL_VIEWER_EXPORT void setEnabled(bool enabled);

} // namespace Vantrel::Viewer::FeatureSources::SequentialReads
