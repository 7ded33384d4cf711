#pragma once

#include "vantrel.viewer3d_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel3D {

// Identity of a file at one moment, so that caches notice a changed source.
struct SourceStamp {
    QString absolutePath;
    QString canonicalPath;
    std::int64_t size = -1;
    std::int64_t modifiedMs = -1;

    friend bool operator==(const SourceStamp&, const SourceStamp&) = default;
};

// Reads only file status; never opens the file and never throws.
VANTREL_VIEWER3D_EXPORT SourceStamp sourceStamp(const QString& path);
VANTREL_VIEWER3D_EXPORT bool sourceUnchanged(const SourceStamp& stamp);

} // namespace Vantrel3D
