#include "ai/runtime/AiSha256.h"

#include "core/foundation/serialization/PlainFileSource.h"

#include <QCryptographicHash>
#include <QFile>

#include <stdexcept>

namespace Vantrel::AI {

QString AiSha256::ofBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

AiSha256::FileStatus AiSha256::ofFile(const QString& path, QString& hex)
{
    hex.clear();
    // A FIFO or a device would block the open or hash for ever: regular files only.
    QFile file;
    if (!Vantrel::Core::Serialization::PlainFileSource::open(file, path))
        return FileStatus::OpenFailed;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Large pieces keep the per-read overhead small against the hash itself.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return FileStatus::ReadFailed;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    hex = QString::fromLatin1(hash.result().toHex());
    return FileStatus::Ok;
}

QString AiSha256::ofModelFile(const QString& path)
{
    QString hex;
    switch (ofFile(path, hex)) {
    case FileStatus::Ok:
        return hex;
    case FileStatus::OpenFailed:
        throw std::runtime_error(QStringLiteral("Could not read AI model file: %1").arg(path).toStdString());
    case FileStatus::ReadFailed:
        break;
    }
    throw std::runtime_error(QStringLiteral("Could not hash AI model file: %1").arg(path).toStdString());
}

QString AiSha256::normalized(const QString& digest)
{
    return digest.trimmed().toLower();
}

bool AiSha256::sameDigest(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace Vantrel::AI
