#pragma once

#include "vantrel.viewer_export.h"

#include <QtGlobal>

#include <gdal.h>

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

// Off only in tests and benchmarks, to compare with reads by id.
bool enabled();
VANTREL_VIEWER_EXPORT void setEnabled(bool enabled);

} // namespace Vantrel::Viewer::FeatureSources::SequentialReads
