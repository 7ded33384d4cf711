#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Vantrel3D {

// SHA-256 through libcrypto, which uses the processor's hashing instructions
// where present: several times faster than QCryptographicHash on tile-sized
// payloads, with the same digests.
VANTREL_VIEWER3D_EXPORT QByteArray sha256Digest(QByteArrayView data);
// The digest as 64 lower-case hexadecimal digits.
VANTREL_VIEWER3D_EXPORT QString sha256Hex(QByteArrayView data);

} // namespace Vantrel3D
