#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>

namespace Vantrel3D {

// A GLB 2.0 file: JSON chunk padded with spaces, BIN chunk padded with zeros
// and written even when empty. Throws when the result would pass 4 GiB.
VANTREL_VIEWER3D_EXPORT QByteArray packGlb2(const QByteArray& json, const QByteArray& binary);

} // namespace Vantrel3D
