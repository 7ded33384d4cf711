// Arbitrary bytes written to a temporary file and read as a 3D project; a
// project that reads must also write.
#include "viewer3d/project/ProjectFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    const QString path = QDir(folder.path()).filePath(QStringLiteral("project.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != qint64(size))
            std::abort();
    }
    Vantrel3D::Project project;
    QString error;
    if (Vantrel3D::readProject(path, project, error)) {
        if (!error.isEmpty())
            std::abort();
        (void)Vantrel3D::writeProject(QDir(folder.path()).filePath(QStringLiteral("back.json")), project, error);
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
