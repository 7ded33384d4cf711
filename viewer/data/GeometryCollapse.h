#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "viewer/data/GisFeatureGeometry.h"
#include "viewer/data/GisFeatureRequest.h"

// Library-internal: polygons too small to see at the requested scale are
// drawn as one point at their centre.
namespace Vantrel::Viewer::FeatureSources::Collapse {

bool applies(const GisFeatureRequest& request, Core::Shapes::GisShapeType shapeType,
             const Core::Shapes::GisExtent& extent);
GisFeatureGeometry collapsedGeometry(Core::Shapes::GisShapeType shapeType, const Core::Shapes::GisExtent& extent);
// What `request` gets of a full geometry (a cached one): its collapsed stand-in
// when that applies, else a copy.
GisFeatureGeometry forRequest(const GisFeatureRequest& request, const GisFeatureGeometry& full);

} // namespace Vantrel::Viewer::FeatureSources::Collapse
