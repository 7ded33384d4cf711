#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace Vantrel::Formats::Common::Gdal {

// What a dataset's files look like on disk at one moment: identity, size,
// modification time and the first bytes (a DBF's record count, a SQLite
// file's change counter) of the main file, its listed companions and a
// SQLite journal. Edits are kept as row numbers, so they may only be written
// back while this has not changed since the rows were read.
class GdalSourceFingerprint {
public:
    // path: the dataset's main file (or folder, for folder datasets);
    // sidecars: the suffixes of its companions (".shp", ".dbf", ...).
    static GdalSourceFingerprint of(const QString& path, const QList<QString>& sidecars);

    bool operator==(const GdalSourceFingerprint& other) const = default;

private:
    struct Entry {
        QString name;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        QByteArray head;
        bool operator==(const Entry& other) const = default;
    };

    void add(const QString& file);

    std::vector<Entry> m_entries;
};

} // namespace Vantrel::Formats::Common::Gdal
