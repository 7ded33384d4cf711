#pragma once

#include "vantrel.core_export.h"

#include <QString>

class QFile;

namespace Vantrel::Core::Serialization {

// What may be read because a file or a host named it: a regular file (links
// to one included). Opening a FIFO blocks for good and a device has no end,
// so anything else is refused before it is opened.
class VANTREL_CORE_EXPORT PlainFileSource {
public:
    // Opens `path` read-only into `file` when it is a regular file. The check
    // is made on the opened descriptor (opened without blocking), so a name
    // swapped between a check and the open cannot slip through.
    static bool open(QFile& file, const QString& path);

    // For libraries that open a dataset and its side files themselves (GDAL
    // looks for ".ovr", ".aux.xml", ".prj" and more beside it): false when
    // `path` exists but is neither a regular file nor a folder, or when an
    // entry beside it sharing its base name is a FIFO, socket or device.
    // Names that are not on disk (virtual paths, connection strings) pass,
    // and so do the viewer's ".pgidx" index caches beside a dataset.
    static bool isSafeDatasetPath(const QString& path);
};

} // namespace Vantrel::Core::Serialization
