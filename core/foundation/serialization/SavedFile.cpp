#include "core/foundation/serialization/SavedFile.h"

#include <QSaveFile>

namespace Vantrel::Core::Serialization {

bool SavedFile::commit(QSaveFile& file)
{
    if (!file.isOpen())
        return false;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        // Marks the write failed, so commit discards the temporary file.
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool SavedFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return commit(file);
}

} // namespace Vantrel::Core::Serialization
