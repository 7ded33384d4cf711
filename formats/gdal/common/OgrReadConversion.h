#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisAttributeDefinition.h"

#include <QVariant>

#include <memory>

class OGRFeature;
class OGRFieldDefn;
class OGRGeometry;

// Library-internal: OGR's feature model read into the core's shapes,
// values and attribute definitions.
namespace Vantrel::Formats::Common::Gdal {

// Null for a null or empty geometry and for types without a core shape
// (curves, surfaces). Only x and y are read.
std::unique_ptr<Core::Shapes::GisShape> shapeFromOgrGeometry(const OGRGeometry* geometry);

// Invalid for a null feature, an index outside the definition, or a field
// that is unset or null.
QVariant variantFromOgrField(const OGRFeature* feature, int fieldIndex);

// Type codes: 0 text (and every type not below), 1 integer, 2 real, 4 date or date-time.
Core::Layers::Defs::GisAttributeDefinition attributeDefinitionFromOgrField(const OGRFieldDefn* field);

} // namespace Vantrel::Formats::Common::Gdal
