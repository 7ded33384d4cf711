#include "ai/runtime/AiModelRegistryInstaller.h"

#include "ai/runtime/AiModelRegistryRules.h"
#include "ai/runtime/AiSha256.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace Vantrel::AI {

namespace {

bool overBudget(qint64 size, std::int64_t maximumBytes)
{
    return maximumBytes > 0 && size > maximumBytes;
}

[[noreturn]] void budgetExceeded()
{
    throw std::runtime_error("Model artifact exceeds byte budget");
}

// The budget is applied before reading, and reading stops one piece past it (a file that grows
// meanwhile), so a huge mirror file costs no memory.
QByteArray readMirrorFile(const QString& path, std::int64_t maximumBytes)
{
    QFile file(path);
    const auto unreadable = [&] {
        return std::runtime_error(QStringLiteral("Could not read model artifact: %1").arg(path).toStdString());
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    const qint64 size = file.size();
    if (overBudget(size, maximumBytes))
        budgetExceeded();
    QByteArray bytes;
    bytes.reserve(size);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0)
            throw unreadable();
        if (n == 0)
            break;
        bytes.append(piece.constData(), n);
        if (overBudget(bytes.size(), maximumBytes))
            budgetExceeded();
    }
    return bytes;
}

void writeAtomically(const QString& target, const QByteArray& bytes)
{
    const auto failed = [] { return std::runtime_error("Could not atomically install model artifact"); };
    QSaveFile file(target);
    // Unbuffered, so that a short write (disk full, file size limit) shows in write()'s count
    // instead of being lost in a flush that commit() does not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw failed();
    if (file.write(bytes) != bytes.size())
        throw failed();
    if (!Core::Serialization::SavedFile::commit(file))
        throw failed();
}

} // namespace

AiModelInstallResult AiModelRegistryInstaller::install(const AiModelRegistryEntry& entry,
                                                       const AiModelInstallOptions& options,
                                                       const AiModelArtifactFetcher& fetcher)
{
    AiModelRegistryRules::checkEntry(entry);
    if (options.destinationDirectory.trimmed().isEmpty())
        throw std::invalid_argument("Model destination directory is required");
    const QString fileName = entry.artifactFileName();
    const QString target = options.destinationDirectory + QLatin1Char('/') + fileName;
    if (QDir::cleanPath(QFileInfo(target).absolutePath())
        != QDir::cleanPath(QFileInfo(options.destinationDirectory).absoluteFilePath()))
        throw std::invalid_argument("Model artifact file name must stay inside the destination directory");

    AiModelInstallResult result;
    QByteArray bytes;
    const QString mirrorFile = options.offlineMirrorDirectory.isEmpty()
                                   ? QString()
                                   : options.offlineMirrorDirectory + QLatin1Char('/') + fileName;
    if (!mirrorFile.isEmpty() && QFileInfo::exists(mirrorFile)) {
        bytes = readMirrorFile(mirrorFile, options.maximumBytes);
        result.source = QStringLiteral("offline-mirror");
    } else {
        if (options.offlineOnly)
            throw std::runtime_error("Model is absent from the offline mirror");
        if (!fetcher)
            throw std::invalid_argument("Online model artifact fetcher is required");
        bytes = fetcher(entry.artifactUrl);
        result.source = QStringLiteral("online");
    }
    if (overBudget(bytes.size(), options.maximumBytes))
        budgetExceeded();
    result.sha256 = AiSha256::ofBytes(bytes);
    if (result.sha256 != entry.artifactSha256)
        throw std::runtime_error("Model artifact checksum mismatch");

    if (!QDir().mkpath(options.destinationDirectory))
        throw std::runtime_error("Could not create model destination directory");
    writeAtomically(target, bytes);
    result.installedPath = target;
    result.byteCount = bytes.size();
    return result;
}

} // namespace Vantrel::AI
