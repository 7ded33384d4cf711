#pragma once

// Colour classes of extruded buildings: proposals read from a polygon source
// for the host's colour editor, and the colour of one building's value.

#include "vantrel.globe_export.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace Vantrel3D::GlobeRuntime {

// Classes for `field` of the settings' "path" and "sourceLayer": categories
// ("categorized") or graduated upper bounds (any other mode), with colours.
// Throws std::runtime_error.
VANTREL_GLOBE_EXPORT QJsonArray buildingColorClasses(const QJsonObject& settings, const QString& field,
                                                     const QString& mode, int classCount);

// The first matching rule's colour of a "buildingColors" object, else its
// fallback. A bad colour name gives an invalid colour. Never throws.
VANTREL_GLOBE_EXPORT QColor resolveBuildingColor(const QJsonObject& colors, const QVariant& value);

} // namespace Vantrel3D::GlobeRuntime
