#include "viewer/data/GeometryCollapse.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Viewer::FeatureSources::Collapse {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;

bool applies(const GisFeatureRequest& request, GisShapeType shapeType, const GisExtent& extent)
{
    if (request.detailMode != 1 || !(request.unitsPerPixel > 0.0) || !(request.minimumPixelSize > 0.0)
        || shapeType != GisShapeType::Polygon || extent.isEmpty())
        return false;
    const double pixels = std::max(std::abs(extent.width()) / request.unitsPerPixel,
                                   std::abs(extent.height()) / request.unitsPerPixel);
    return pixels <= request.minimumPixelSize;
}

GisFeatureGeometry collapsedGeometry(GisShapeType shapeType, const GisExtent& extent)
{
    GisFeatureGeometry geometry;
    geometry.shapeType = shapeType;
    geometry.extent = extent;
    geometry.simplified = true;
    geometry.collapsedToPoint = true;
    geometry.partStarts = {0};
    geometry.points = {GisShapePoint((extent.xMin() + extent.xMax()) * 0.5, (extent.yMin() + extent.yMax()) * 0.5)};
    return geometry;
}

GisFeatureGeometry forRequest(const GisFeatureRequest& request, const GisFeatureGeometry& full)
{
    if (applies(request, full.shapeType, full.extent))
        return collapsedGeometry(full.shapeType, full.extent);
    return full;
}

} // namespace Vantrel::Viewer::FeatureSources::Collapse
