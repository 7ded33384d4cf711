#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "formats/gdal/common/GdalHandles.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
}

// Library-internal: the core's shapes and values written into OGR features,
// shared by the dataset writer, the copy and the append.
namespace Vantrel::Formats::Common::Gdal {

// Points as points; lines as multi-line strings; polygons as multi-polygons
// whose rings are sorted back into shells and holes. Null for other classes.
OgrGeometryPtr ogrGeometryFromShape(const Core::Shapes::GisShape* shape);

// Leaves the field unset for a null feature or an invalid or null value.
void setOgrFieldFromVariant(OGRFeature* feature, int fieldIndex,
                            const Core::Layers::Defs::GisAttributeDefinition& definition, const QVariant& value);

OGRFieldType ogrFieldTypeForCode(int typeCode);

// Creates the field for a definition; drivers may adjust its name and width.
OGRErr createOgrField(OGRLayer* layer, const Core::Layers::Defs::GisAttributeDefinition& definition);

// Field name (decoded from UTF-8, exact case) to index; a later duplicate wins.
QHash<QString, int> ogrFieldNameMap(const OGRFeatureDefn* definition);

// Layer creation options a driver needs so that nothing is lost on the way:
// shapefiles keep UTF-8 text (and get their ".cpg") instead of Latin-1.
CslPtr layerCreationOptions(const GDALDriver* driver);

// The coordinate system as an OGR reference in GIS axis order; null when absent
// or not loadable.
OgrSpatialReferencePtr ogrSpatialReference(const Core::CoordinateSystems::CoordinateSystem* coordinateSystem);

} // namespace Vantrel::Formats::Common::Gdal
