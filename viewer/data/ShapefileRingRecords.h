#pragma once

#include "core/foundation/shapes/GisShapePoint.h"

#include <QFile>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

// Single-ring polygon records of a local shapefile, read straight from its
// .shp by the offsets of its .shx. Through OGR every such record cost a
// feature, a polygon, a ring and its attributes, plus buffered seeks, which
// made reading a zoomed view's scattered records several times slower than
// the bytes they hold. Any record that is not that plain case (other shape
// types, several parts, odd offsets or sizes, deleted in the .dbf) is left
// to OGR. Read-only after open; reads from many threads at once.
class ShapefileRingRecords {
public:
    // Null unless `shpPath` is a local 2D polygon shapefile with its .shx and
    // .dbf beside it.
    static std::unique_ptr<ShapefileRingRecords> open(const QString& shpPath);

    // The ring of record `fid` appended as one part, as OGR's polygon of that
    // record would give it; false (with `partStarts` and `points` untouched)
    // when the record is left to OGR.
    bool readRing(qint64 fid, QList<int>& partStarts, QList<Core::Shapes::GisShapePoint>& points) const;

private:
    ShapefileRingRecords() = default;
    bool deleted(qint64 fid) const;

    QFile m_shp;
    QFile m_dbf;
    std::vector<unsigned char> m_index; // the .shx records: offset and size, big-endian 16-bit words
    qint64 m_shpBytes = 0; // as opened: records past it are left to OGR
    qint64 m_records = 0;
    qint64 m_dbfRecords = 0;
    qint64 m_dbfHeaderBytes = 0;
    qint64 m_dbfRecordBytes = 0;
    quint64 m_serial = 0; // tells this reader's blocks from another's in a thread's buffer
};

} // namespace Vantrel::Viewer::FeatureSources
