#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QString>

namespace Vantrel3D {

// Converts the regional geoid text file (release "EGM08D595") at `path` into
// "egm08d595.asc" and "egm08d595.prj" beside it and returns the absolute path
// of the grid. Only the one supported release is accepted (by its SHA-256).
// Throws std::runtime_error with a fixed English text.
VANTREL_VIEWER3D_EXPORT QString convertRegionalGeoid(const QString& path);

// The ASCII grid text for the geoid file's content, without the version
// check. Throws std::runtime_error ("Invalid geoid sample count.",
// "Invalid geoid sample.").
VANTREL_VIEWER3D_EXPORT QByteArray regionalGeoidGridText(const QByteArray& content);

// Makes the file at `path` hold exactly `content`; an unchanged file is not
// rewritten (its time stamps stay). Saves atomically; throws
// std::runtime_error("Cannot save geoid raster or CRS.").
VANTREL_VIEWER3D_EXPORT void writeFileIfChanged(const QString& path, const QByteArray& content);

// Test seam: replaces the expected digest (64 lowercase hex digits)
// process-wide; an empty text restores the build's value.
VANTREL_VIEWER3D_EXPORT void setRegionalGeoidDigestForTesting(const QByteArray& sha256Hex);

} // namespace Vantrel3D
