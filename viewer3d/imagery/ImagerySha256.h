#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QByteArrayView>

namespace Vantrel3D {

// The 32-byte SHA-256 digest of data. Never throws on its own account.
VANTREL_VIEWER3D_EXPORT QByteArray imagerySha256(QByteArrayView data);

} // namespace Vantrel3D
