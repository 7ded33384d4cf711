#include "formats/gdal/vectorlayer/GdalDatasetReplacement.h"

#include "formats/gdal/common/GdalHandles.h"

#include <QFile>
#include <QFileInfo>

namespace Vantrel::Formats::Common::Gdal {

namespace {

struct Backup {
    QString original;
    QString backup;
};

bool fileExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString GdalDatasetReplacement::backupPath(const QString& path)
{
    return path + QStringLiteral(".__vantrel_backup");
}

void GdalDatasetReplacement::replace(const QList<Move>& moves, const QList<QString>& removals)
{
    replace(moves, removals, [](const QString& from, const QString& to) { return QFile::rename(from, to); });
}

void GdalDatasetReplacement::replace(const QList<Move>& moves, const QList<QString>& removals,
                                     const RenameFunction& rename)
{
    QList<QString> oldFiles;
    for (const Move& move : moves)
        oldFiles.append(move.to);
    oldFiles.append(removals);

    QList<Backup> backups;
    QList<Move> done;
    // Undoes what was done so far, newest first; best effort, as nothing
    // better is possible when the file system refuses the way back.
    const auto restore = [&]() {
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            rename(it->to, it->from);
        for (auto it = backups.crbegin(); it != backups.crend(); ++it)
            rename(it->backup, it->original);
    };
    const auto fail = [&](const QString& file) {
        restore();
        throwRuntimeError(QStringLiteral("Cannot replace vector sidecar: %1").arg(file));
    };

    for (const QString& file : oldFiles) {
        if (!fileExists(file))
            continue;
        const QString backup = backupPath(file);
        // A backup left by an interrupted run is stale: the file itself is current.
        if (fileExists(backup))
            QFile::remove(backup);
        if (!rename(file, backup))
            fail(file);
        backups.append({file, backup});
    }
    for (const Move& move : moves) {
        if (!rename(move.from, move.to))
            fail(move.to);
        done.append(move);
    }
    for (const Backup& backup : backups)
        QFile::remove(backup.backup);
}

} // namespace Vantrel::Formats::Common::Gdal
