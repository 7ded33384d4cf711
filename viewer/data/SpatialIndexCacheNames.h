#pragma once

#include <QString>
#include <QStringList>

namespace Vantrel::Viewer::FeatureSources {

// Where a source's index cache lives beside its file. Each file of a folder
// gets a cache of its own: "roads.pgidx" for the first, and the whole file
// name ("roads.geojson.pgidx") for another file of the same base name, so
// that opening roads.shp, roads.geojson and roads.topojson in turn never
// evicts one's cache for another's. Library-internal.
class SpatialIndexCacheNames {
public:
    // `layerIndex` < 0 names the cache of all layers.
    SpatialIndexCacheNames(const QString& sourcePath, int layerIndex);

    // The base name's cache ("roads.pgidx", "roads.layer2.pgidx"), or empty
    // when the file has no name.
    const QString& first() const { return m_first; }
    // The whole file name's ("roads.shp.pgidx"), or empty when it is the first.
    const QString& second() const { return m_second; }
    // The existing files a load tries, in order.
    QStringList loadCandidates() const;
    // Where a cache built after a miss is written: the first name, unless a
    // file is there already (a miss, so not this source's as it stands) and
    // another data file of the same base name is in the folder, whose cache
    // it may well be.
    QString saveName() const;

private:
    bool hasDataFileOfSameBaseName() const;

    QString m_sourcePath;
    QString m_first;
    QString m_second;
};

} // namespace Vantrel::Viewer::FeatureSources
