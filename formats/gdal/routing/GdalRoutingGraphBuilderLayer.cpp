#include "formats/gdal/routing/GdalRoutingGraphBuilder.h"

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Formats::Common::Gdal {

GdalRoutingGraphBuildResult GdalRoutingGraphBuilder::buildFromLayer(const GisLayerGdalVector& layer,
                                                                    const GdalRoutingGraphBuildOptions& options)
{
    return buildFromPath(layer.path(), options);
}

} // namespace Vantrel::Formats::Common::Gdal
