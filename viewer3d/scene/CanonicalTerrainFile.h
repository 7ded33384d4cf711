#pragma once

#include "vantrel.viewer3d_export.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel3D {

// A temporary file of a scene's canonical lattice heights: no header, width x
// height native 32-bit floats, row-major, sample (c, r) at (r x width + c) x 4.
// Owned through the std::shared_ptr that writeCanonicalTerrainFile returns;
// its deleter removes the file with the last owner.
struct CanonicalTerrainFile {
    QString path;
    QSize size;
};

// Writes the samples under QDir::tempPath() as "vantrel-terrain-XXXXXX.bin",
// one row per write with a tick (when set) before each row and once after the
// flush. The tick may throw to cancel; a partial file is removed. Throws
// std::runtime_error "Invalid canonical terrain samples" (a side below 2 or a
// count other than width x height), "Cannot create canonical terrain file",
// "Cannot write canonical terrain samples", "Cannot flush canonical terrain
// file".
VANTREL_VIEWER3D_EXPORT std::shared_ptr<CanonicalTerrainFile>
writeCanonicalTerrainFile(const QSize& size, const QList<float>& samples, const std::function<void()>& tick);

} // namespace Vantrel3D
