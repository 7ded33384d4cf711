#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "vantrel.formats_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

// What a GDAL target needs that in-memory shapes only carry implicitly: a
// geometry type, field definitions, and one value per field for each shape.
namespace Vantrel::Formats::Common::Gdal {

// The type of the first non-null, non-empty point, polyline or polygon (1, 3
// or 5). Throws std::runtime_error when there is none.
VANTREL_FORMATS_EXPORT Core::Shapes::GisShapeType inferShapeType(const QList<Core::Shapes::GisShape*>& shapes);

// One definition per attribute name (names compared ignoring case, first form
// wins), typed from its first valid, non-null value; names are sanitized for
// dBASE, so two definitions may share a name.
VANTREL_FORMATS_EXPORT QList<Core::Layers::Defs::GisAttributeDefinition>
inferAttributeDefinitions(const QList<Core::Shapes::GisShape*>& shapes);

// Letters, digits and "_" only, "FIELD" when nothing is left, at most 10
// characters, upper case.
VANTREL_FORMATS_EXPORT QString sanitizeDbaseFieldName(const QString& name);

// One row per shape (null shapes included), holding every definition name;
// each value is taken from the shape's first attribute whose name, as stored
// or sanitized, equals the definition name ignoring case.
VANTREL_FORMATS_EXPORT QList<QHash<QString, QVariant>>
createRows(const QList<Core::Shapes::GisShape*>& shapes,
           const QList<Core::Layers::Defs::GisAttributeDefinition>& definitions);

} // namespace Vantrel::Formats::Common::Gdal
