#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

#include <ogr_api.h>

#include <QList>

// Library-internal: the shell and hole structure of OGR polygons.
namespace Vantrel::Formats::Common::Gdal {

// Same geometry types and member counts at every level (polygons of a
// multi-polygon, rings of a polygon); point counts are not compared.
bool haveSameGeometryStructure(OGRGeometryH first, OGRGeometryH second);

// Every ring of every polygon in member order, exterior ring first; the
// points as stored (closed rings stay closed).
QList<QList<Core::Shapes::GisShapePoint>> collectPolygonRings(OGRGeometryH geometry);

} // namespace Vantrel::Formats::Common::Gdal
