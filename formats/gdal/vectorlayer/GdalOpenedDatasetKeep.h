#pragma once

#include "vantrel.formats_export.h"

namespace Vantrel::Formats::Common::Gdal {

// While one lives on a thread, metadata opens of GDAL vector layers on that
// thread keep the Shapefile dataset they read for takeOpenedDataset, as they
// always do for TopoJSON. A caller that opens a feature source over the same
// files right after sets one, so that the source does not open them again: a
// second open reads a large Shapefile's whole record index once more.
class VANTREL_FORMATS_EXPORT GdalOpenedDatasetKeep {
public:
    GdalOpenedDatasetKeep();
    ~GdalOpenedDatasetKeep();
    GdalOpenedDatasetKeep(const GdalOpenedDatasetKeep&) = delete;
    GdalOpenedDatasetKeep& operator=(const GdalOpenedDatasetKeep&) = delete;

    // True while one lives on the calling thread.
    static bool active();

private:
    bool m_previous = false;
};

} // namespace Vantrel::Formats::Common::Gdal
