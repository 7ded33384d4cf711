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

    // For libraries that open a dataset and the files around it themselves:
    // why `path` must not be handed to GDAL, empty when it may. Refused are a
    // path that exists but is neither a regular file nor a folder, a FIFO,
    // socket or device where GDAL looks for a side file (the base name plus
    // a dot-suffix such as ".ovr", ".aux.xml" or ".prj", and the metadata
    // files of GDAL's imagery readers), a folder holding a FIFO, socket or
    // device (folder datasets read its entries), and the same for every
    // source a VRT names (nested VRTs, "vrt://" names and "/vsi" wrappers of
    // local files included). Names that are not on disk (virtual paths, connection
    // strings) pass, and so do the viewer's ".pgidx" index caches.
    static QString datasetPathRefusal(const QString& path);
    // datasetPathRefusal(path) is empty.
    static bool isSafeDatasetPath(const QString& path);
};

} // namespace Vantrel::Core::Serialization
