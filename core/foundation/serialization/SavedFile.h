#pragma once

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QString>

class QSaveFile;

namespace Vantrel::Core::Serialization {

// The one way this library finishes a QSaveFile. Qt 6.4 commits even when
// the final buffered flush could not be written (full disk, file size
// limit), leaving a short or empty file in place of the old one. Here the
// flush is checked first: on any write error the temporary file is removed,
// the old file stays byte for byte, and the result is false.
class VANTREL_CORE_EXPORT SavedFile {
public:
    // Flushes, checks every write error so far, then commits. False leaves
    // no temporary file behind.
    static bool commit(QSaveFile& file);

    // Writes `bytes` to `path` through a QSaveFile and commits it as above.
    static bool write(const QString& path, const QByteArray& bytes);
};

} // namespace Vantrel::Core::Serialization
