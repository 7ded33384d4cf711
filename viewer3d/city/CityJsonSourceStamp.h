#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QString>

namespace Vantrel3D {

// Identity of a CityJSON source: compact JSON array of its canonical path,
// size and modification time in milliseconds. Throws std::runtime_error for
// a missing, empty, non-regular or over-64-MiB source.
VANTREL_VIEWER3D_EXPORT QByteArray cityJsonSourceStamp(const QString& sourcePath);

// The package file of the source in the city cache folder (empty: default).
// Defined with the cache folder, which the stamp itself does not need.
VANTREL_VIEWER3D_EXPORT QString cityJsonPackagePath(const QString& sourcePath, QString cacheDirectory);

} // namespace Vantrel3D
