#pragma once

#include "vantrel.core_export.h"

class QByteArray;

namespace Vantrel::Core::CoordinateSystems {

// GDAL's options for outside text stop it from reading files and URLs, but
// not PROJ: "+init=" loads an init file and grid parameters open whatever
// path they name, each time a transformer is made. Text carrying either
// (as a PROJ string, in a WKT EXTENSION["PROJ4", ...] or a WKT2 PARAMETERFILE)
// is refused; bare grid names that PROJ finds in its own data folders, and
// "@null", stay allowed.
class VANTREL_CORE_EXPORT CoordinateSystemTextGuard {
public:
    static bool admits(const QByteArray& utf8);
};

} // namespace Vantrel::Core::CoordinateSystems
