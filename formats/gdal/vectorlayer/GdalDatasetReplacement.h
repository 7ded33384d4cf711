#pragma once

#include <QList>
#include <QString>

#include <functional>

// Library-internal: puts a newly written dataset in place of the old one so
// that, seen from the files, the replacement either happens whole or not at
// all: the old files are moved aside first and only deleted once every new
// file is in place; on any failure they are moved back.
namespace Vantrel::Formats::Common::Gdal {

class GdalDatasetReplacement {
public:
    using RenameFunction = std::function<bool(const QString& from, const QString& to)>;

    struct Move {
        QString from; // a file of the new dataset
        QString to;   // the name it takes
    };

    // `moves` bring the new files in; `removals` are old files of the dataset
    // that have no successor. Throws std::runtime_error "Cannot replace
    // vector sidecar: <file>" after restoring the old files.
    static void replace(const QList<Move>& moves, const QList<QString>& removals);
    // The same through another rename (tests use it to inject failures).
    static void replace(const QList<Move>& moves, const QList<QString>& removals, const RenameFunction& rename);

    // The name an old file is kept under until the new files are in place.
    static QString backupPath(const QString& path);
};

} // namespace Vantrel::Formats::Common::Gdal
