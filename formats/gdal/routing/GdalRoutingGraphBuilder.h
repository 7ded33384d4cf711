#pragma once

#include "formats/gdal/routing/GdalRoutingGraphBuildOptions.h"
#include "formats/gdal/routing/GdalRoutingGraphBuildResult.h"
#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

class GisLayerGdalVector;

// Imports road graphs from vector files. Every vertex of every line becomes
// a node (after snapping), so lines meet only where they share a vertex.
// No locks and no threads: progress is reported on the calling thread.
class VANTREL_FORMATS_EXPORT GdalRoutingGraphBuilder {
public:
    GdalRoutingGraphBuilder() = delete;

    // Reads the first layer of the dataset at `path`. The reader's
    // std::runtime_error (no dataset, no layer) passes through unchanged.
    static GdalRoutingGraphBuildResult buildFromPath(const QString& path, const GdalRoutingGraphBuildOptions& options);

    // Reads the layer's file again, so edits not yet written back are not seen.
    static GdalRoutingGraphBuildResult buildFromLayer(const GisLayerGdalVector& layer,
                                                      const GdalRoutingGraphBuildOptions& options);
};

} // namespace Vantrel::Formats::Common::Gdal
