#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/PreparationMemory.h"

#include <QString>

#include <functional>

namespace Vantrel3D {

// How the caller follows and stops a load. All callables may be empty and
// run on the loading thread.
struct LoadControl {
    // True when the load should stop.
    std::function<bool()> cancelled;
    // Percentage and status text.
    std::function<void(int, const QString&)> progress;
    // Phase ("terrain", "vectors") and the preparation buffers' bytes.
    std::function<void(const QString&, const PreparationMemory&)> memoryReport;
    // What of a source could not be read while the rest loads (imagery cut
    // part way), in the library's words with GDAL's reason.
    std::function<void(const QString&)> readError;

    // The loaders' only cancellation point: checks cancellation, reports
    // progress, checks again so that a cancel raised from inside the progress
    // callback stops at once. Throws std::runtime_error "Loading cancelled".
    VANTREL_VIEWER3D_EXPORT void report(int percent, const QString& text) const;
};

} // namespace Vantrel3D
