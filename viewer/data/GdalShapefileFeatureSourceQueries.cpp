// Record queries. Answered once the locator table and the GDAL filter path
// are in place; until then a source reports no records.
#include "viewer/data/GdalShapefileFeatureSource.h"

namespace Vantrel::Viewer::FeatureSources {

QList<int> GdalShapefileFeatureSource::query(const GisFeatureRequest&) const
{
    return {};
}

QList<int> GdalShapefileFeatureSource::query(const Core::Shapes::GisExtent& extent) const
{
    GisFeatureRequest request;
    request.extent = extent;
    return query(request);
}

} // namespace Vantrel::Viewer::FeatureSources
