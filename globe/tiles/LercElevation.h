#pragma once

// LERC-compressed elevation tiles (256 x 256 samples on the pixels, or
// 257 x 257 samples on the pixel corners) decoded into 256 x 256 RGBA8888
// Terrarium tiles whose alpha marks coverage. The blob comes from the
// network, so every size and shape is checked before anything is allocated.
// A pure function: safe on any thread.

#include "vantrel.globe_export.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Vantrel3D::GlobeRuntime {

// Clears error first; on failure returns a null image and sets error to
// "Invalid LERC tile size", "Expected a single-band 256/257 pixel LERC
// elevation tile" or "LERC decompression failed".
VANTREL_GLOBE_EXPORT QImage decodeLercElevation(const QByteArray& blob, QString& error);

} // namespace Vantrel3D::GlobeRuntime
