#pragma once

#include "vantrel.core_export.h"

#include <QtGlobal>

namespace Vantrel::Core::Spatial::RTree {

// Header of an index file. The values tie the file to the data it was
// built from; the index only compares them.
class VANTREL_CORE_EXPORT RTreeIndexHeader {
public:
    qint32 version() const { return m_version; }
    void setVersion(qint32 version) { m_version = version; }
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 fileSize) { m_fileSize = fileSize; }
    qint64 lastWriteTicks() const { return m_lastWriteTicks; }
    void setLastWriteTicks(qint64 ticks) { m_lastWriteTicks = ticks; }
    // In the header given to load, a negative count means "do not compare".
    qint32 shapeCount() const { return m_shapeCount; }
    void setShapeCount(qint32 count) { m_shapeCount = count; }
    // When set, save ends the file with a checksum of everything before it
    // and load refuses a file whose bytes do not match it, so a damaged
    // cache is rebuilt instead of being read in part.
    bool checksummed() const { return m_checksummed; }
    void setChecksummed(bool checksummed) { m_checksummed = checksummed; }

private:
    qint32 m_version = 1;
    qint64 m_fileSize = 0;
    qint64 m_lastWriteTicks = 0;
    qint32 m_shapeCount = 0;
    bool m_checksummed = false;
};

} // namespace Vantrel::Core::Spatial::RTree
