#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
} // namespace Vantrel::Core::CoordinateSystems

// Coordinate systems named by a host: presets, EPSG and authority lookups
// answered as JSON, and the search for the PROJ database. Any thread; the
// PROJ options set by the search are process-wide.
namespace Vantrel::Viewer::Interop {

struct CoordinateSystemLookup {
    std::int32_t srid = 0;
    QString authName;
    std::int32_t authSrid = 0;
    QString srText;
    QString proj4Text;
};

// The system of a preset word (trimmed, any case), or null for an unknown word.
VANTREL_VIEWER_EXPORT std::shared_ptr<Core::CoordinateSystems::CoordinateSystem>
coordinateSystemFromPreset(const QString& preset);

// Reads the text with GDAL's user-input reader, without file or network
// access; empty when GDAL does not understand it.
VANTREL_VIEWER_EXPORT std::optional<CoordinateSystemLookup>
lookupCoordinateSystem(const QString& userInput, const QString& fallbackAuthName, std::int32_t fallbackAuthSrid,
                       std::int32_t fallbackSrid);

// The lookup of "EPSG:<code>" as the found, not-found or error JSON form;
// never throws.
VANTREL_VIEWER_EXPORT QString lookupEpsgJson(std::int32_t code);
// The lookup of "<AUTHORITY>:<code>" the same way; an empty authority, or one
// not made of letters, digits, "_" and "-" only, gives the error form.
VANTREL_VIEWER_EXPORT QString lookupAuthorityJson(const QString& authority, std::int32_t code);

VANTREL_VIEWER_EXPORT QString coordinateSystemLookupToJson(const CoordinateSystemLookup& lookup);
VANTREL_VIEWER_EXPORT QString lookupNotFoundByEpsgJson(std::int32_t code);
VANTREL_VIEWER_EXPORT QString lookupNotFoundByAuthorityJson(const QString& authName, std::int32_t code);
VANTREL_VIEWER_EXPORT QString lookupErrorJson(const QString& message);

// Sets GDAL's "PROJ_DATA" and "PROJ_LIB" to the first folder beside the
// executable that holds "proj.db", unless either option already has a value.
VANTREL_VIEWER_EXPORT void ensureProjDataPath();
// The same search below the given folder (the executable's folder above).
VANTREL_VIEWER_EXPORT void ensureProjDataPath(const QString& executableDirectory);

} // namespace Vantrel::Viewer::Interop
