#pragma once

#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Serialization {

// Where derived files (caches, indexes, overviews, saved copies) may be
// written: a name that does not exist, or a regular file that is not a
// symbolic link. Writing through a link or onto a device or FIFO would let a
// planted name redirect the bytes onto an unrelated file.
class VANTREL_CORE_EXPORT PlainFileTarget {
public:
    // True when `path` is missing (and not a dangling link) or names a
    // regular file directly.
    static bool isWritable(const QString& path);
};

} // namespace Vantrel::Core::Serialization
