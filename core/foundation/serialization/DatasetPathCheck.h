#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class QXmlStreamReader;

namespace Vantrel::Core::Serialization {

// One check of a path that a library (GDAL) will open together with the
// files it names or looks for: the path itself, the side files GDAL probes
// beside it, and the sources a VRT names, followed through nested VRTs,
// "vrt://" names and the "/vsi" wrappers of local files. Folder listings are
// kept for the check's life, so a mosaic of many sources in one folder lists
// it once. A folder is checked for the entries a folder dataset reads.
class DatasetPathCheck {
public:
    // Why `path` must not be opened (a FIFO, socket or device would block
    // the open or never end); empty when it may.
    QString refusal(const QString& path);

private:
    QString checkName(const QString& path, int depth);
    QString checkLocalFile(const QString& path, int depth, bool withSideFiles);
    QString checkWrapped(const QString& path, int depth);
    QString checkSources(const QString& origin, QXmlStreamReader& xml, const QString& folder, int depth);
    QString sideFileRefusal(const QString& path);
    QString folderRefusal(const QString& path);
    const QList<QByteArray>& specialEntries(const QString& folder);

    QHash<QString, QList<QByteArray>> m_specialEntries;
    QSet<QString> m_visited;
};

} // namespace Vantrel::Core::Serialization
