#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SourceStamp.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel3D {

// Reads a whole model, buffer or image file of at most maxBytes. The file's
// stamp is appended to stamps first, so a refused file is listed too.
VANTREL_VIEWER3D_EXPORT QByteArray readModelFile(std::vector<SourceStamp>& stamps, const QString& path,
                                                 std::uint64_t maxBytes);

// Test seam: called with the path after the size check and before the read,
// to change the file in between. Empty in production.
VANTREL_VIEWER3D_EXPORT void setModelFileReadHookForTesting(std::function<void(const QString&)> hook);

} // namespace Vantrel3D
