#include "formats/gdal/routing/GdalRoutingGraphBuildResult.h"

namespace Vantrel::Formats::Common::Gdal {

bool GdalRoutingGraphBuildResult::isEmpty() const
{
    return graph.nodeCount() == 0 || graph.edgeCount() == 0;
}

} // namespace Vantrel::Formats::Common::Gdal
