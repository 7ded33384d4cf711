#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

#include <memory>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
} // namespace Vantrel::Core::CoordinateSystems

// Coordinate-system lookups and presets of the viewer's C functions.
namespace Vantrel::Viewer::Interop {

struct CoordinateSystemLookup {
    bool found = false;
    int srid = 0;
    QString authName;
    int authSrid = 0;
    QString srText;
    QString proj4Text;
};

// Reads host text through GDAL's limited user-input reader (no file, no
// network), in traditional GIS axis order, after configuring PROJ's data
// folder and registering GDAL's drivers.
VANTREL_VIEWER_EXPORT CoordinateSystemLookup lookupCoordinateSystem(const QString& text, const QString& authority,
                                                                    int code);
VANTREL_VIEWER_EXPORT QString coordinateSystemLookupJson(const CoordinateSystemLookup& lookup);
VANTREL_VIEWER_EXPORT QString coordinateSystemNotFoundJson(const QString& authority, int code);
VANTREL_VIEWER_EXPORT QString coordinateSystemNotFoundJson(int code);
VANTREL_VIEWER_EXPORT QString coordinateSystemErrorJson(const QString& message);

// "wgs84", "webmercator", "worldmercator" (or their EPSG references),
// "miller", "mollweide", "sinusoidal", "eckert iv", "eckert vi"; trimmed,
// case ignored. Null for any other text.
VANTREL_VIEWER_EXPORT std::shared_ptr<Core::CoordinateSystems::CoordinateSystem>
coordinateSystemFromPreset(const QString& text);

} // namespace Vantrel::Viewer::Interop
