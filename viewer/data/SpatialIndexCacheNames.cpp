#include "viewer/data/SpatialIndexCacheNames.h"

#include "viewer/data/DatasetFilesKey.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace Vantrel::Viewer::FeatureSources {

namespace {

QString cacheName(const QFileInfo& info, QString name, int layerIndex)
{
    if (name.isEmpty())
        return QString();
    if (layerIndex >= 0)
        name = QStringLiteral("%1.layer%2").arg(name, QString::number(layerIndex));
    return info.dir().filePath(name + QStringLiteral(".pgidx"));
}

} // namespace

SpatialIndexCacheNames::SpatialIndexCacheNames(const QString& sourcePath, int layerIndex)
    : m_sourcePath(sourcePath)
{
    const QFileInfo info(sourcePath);
    const QString base = info.completeBaseName();
    m_first = cacheName(info, base.isEmpty() ? info.fileName() : base, layerIndex);
    const QString whole = cacheName(info, info.fileName(), layerIndex);
    if (whole != m_first)
        m_second = whole;
}

QStringList SpatialIndexCacheNames::loadCandidates() const
{
    QStringList files;
    for (const QString& name : {m_first, m_second}) {
        if (!name.isEmpty() && QFileInfo::exists(name))
            files.append(name);
    }
    return files;
}

QString SpatialIndexCacheNames::saveName() const
{
    if (m_second.isEmpty() || !QFileInfo::exists(m_first) || !hasDataFileOfSameBaseName())
        return m_first;
    return m_second;
}

bool SpatialIndexCacheNames::hasDataFileOfSameBaseName() const
{
    const QFileInfo source(m_sourcePath);
    const QString base = source.completeBaseName();
    // Listed without a name filter: a base name may hold wildcard characters.
    QDirIterator files(source.absolutePath(), QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        const QFileInfo entry(files.next());
        if (entry.completeBaseName() != base || entry.fileName() == source.fileName()
            || entry.suffix().compare(QLatin1String("pgidx"), Qt::CaseInsensitive) == 0
            || DatasetFilesKey::isSideFile(entry.filePath()))
            continue;
        return true;
    }
    return false;
}

} // namespace Vantrel::Viewer::FeatureSources
