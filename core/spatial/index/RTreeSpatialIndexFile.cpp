// The index file of RTreeSpatialIndex: save, load and MappedReader.
#include "core/spatial/index/RTreeSpatialIndex.h"
#include "core/spatial/index/ExtentChecks.h"
#include "core/spatial/index/RTreeFileBytes.h"
#include "core/spatial/index/RTreeFileMapping.h"
#include "core/spatial/index/RTreeLeafBlocks.h"

#include "core/foundation/memory/HugePageAdvice.h"
#include "core/foundation/serialization/PlainFileTarget.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include <unistd.h>

namespace Vantrel::Core::Spatial::RTree {

using Shapes::GisExtent;
using Shapes::GisShape;

namespace {

using namespace FileBytes;

bool writeAll(QFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size();
}

// Reads the written bytes back through the descriptor: the caller's block
// went straight to it, so they are hashed from the file itself.
bool appendChecksum(QFile& file, int descriptor)
{
    if (!file.flush())
        return false;
    const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
    if (end < 0)
        return false;
    quint32 crc = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (off_t offset = 0; offset < end;) {
        const ssize_t got = ::pread(descriptor, block.data(), size_t(std::min<off_t>(block.size(), end - offset)), offset);
        if (got <= 0)
            return false;
        crc = RTreeFileMapping::checksum(crc, reinterpret_cast<const unsigned char*>(block.constData()), got);
        offset += got;
    }
    QByteArray trailer;
    appendValue<quint32>(trailer, crc);
    appendValue<quint32>(trailer, RTreeFileMapping::trailerMarker);
    return writeAll(file, trailer) && file.flush();
}

} // namespace

RTreeSpatialIndex::MappedReader::MappedReader(const unsigned char* data, qint64 size)
    : position(data)
    , end(data ? data + size : nullptr)
{
}

bool RTreeSpatialIndex::MappedReader::readDouble(double& value)
{
    quint64 bits = 0;
    if (!readValue(*this, bits))
        return false;
    value = std::bit_cast<double>(bits);
    return true;
}

bool RTreeSpatialIndex::MappedReader::readExtent(GisExtent& extent)
{
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    if (!readDouble(xMin) || !readDouble(yMin) || !readDouble(xMax) || !readDouble(yMax))
        return false;
    extent = GisExtent(xMin, yMin, xMax, yMax);
    return true;
}

void RTreeSpatialIndex::save(const QString& path, const RTreeIndexHeader& header,
                             const std::function<bool(QFile&)>& writeExtra) const
{
    if (!m_root)
        return;
    // Written beside the target and renamed over it on success, so a viewer
    // that has the old file mapped keeps intact bytes and a failed save
    // leaves the old file as it was. QSaveFile follows links, so a planted
    // link or special file is refused before anything is written.
    if (!Serialization::PlainFileTarget::isWritable(path))
        throw std::runtime_error("RTreeSpatialIndex::save target is not a regular file.");
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        throw std::runtime_error("RTreeSpatialIndex::save could not open file for writing.");
    // The caller's block is written through a QFile on the same descriptor.
    QFile file;
    bool ok = file.open(target.handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    if (ok) {
        QByteArray bytes;
        appendValue<qint32>(bytes, header.version());
        appendValue<qint64>(bytes, header.fileSize());
        appendValue<qint64>(bytes, header.lastWriteTicks());
        appendValue<qint32>(bytes, header.shapeCount());
        ok = writeAll(file, bytes) && (!writeExtra || writeExtra(file)) && writeNode(file, *m_root)
            && file.flush() && (!header.checksummed() || appendChecksum(file, target.handle()));
    }
    file.close();
    // Without a commit the temporary file is discarded and the target stays as it was.
    if (!ok || !Serialization::SavedFile::commit(target))
        throw std::runtime_error("RTreeSpatialIndex::save failed while writing index data.");
}

bool RTreeSpatialIndex::writeNode(QFile& file, const RTreeNode& node)
{
    const bool leaf = node.isLeaf();
    const qsizetype count = leaf ? node.items().size() : node.children().size();
    QByteArray record(recordBytes + (leaf ? leafEntryBytes * count : 0), Qt::Uninitialized);
    char* out = storeExtent(record.data(), node.extent());
    out = storeValue<quint8>(out, leaf ? 1 : 0);
    out = storeValue<qint32>(out, qint32(count));
    if (!leaf) {
        if (!writeAll(file, record))
            return false;
        const QList<RTreeNode>& children = node.children();
        return std::all_of(children.cbegin(), children.cend(),
                           [&file](const RTreeNode& child) { return writeNode(file, child); });
    }
    // A leaf's items are in spatial order and their shapes in any order: the
    // id loads miss the cache one after another unless asked for ahead.
    constexpr qsizetype ahead = 8;
    const SpatialIndexItem* items = node.items().constData();
    for (qsizetype i = 0; i < std::min(ahead, count); ++i)
        __builtin_prefetch(items[i].shape());
    for (qsizetype i = 0; i < count; ++i) {
        if (i + ahead < count)
            __builtin_prefetch(items[i + ahead].shape());
        out = storeValue<qint32>(out, items[i].shape()->id());
        out = storeExtent(out, items[i].extent());
    }
    return writeAll(file, record);
}

bool RTreeSpatialIndex::load(const QString& path, const RTreeIndexHeader& expected, const QList<GisShape*>& shapes,
                             const std::function<bool(MappedReader&)>& readExtra)
{
    std::shared_ptr<const void> mapping;
    return load(path, expected, shapes, readExtra, mapping);
}

bool RTreeSpatialIndex::load(const QString& path, const RTreeIndexHeader& expected, const QList<GisShape*>& shapes,
                             const std::function<bool(MappedReader&)>& readExtra,
                             std::shared_ptr<const void>& mapping, const RTreeFileChecks& checks)
{
    mapping.reset();
    const std::shared_ptr<RTreeFileMapping> mapped = RTreeFileMapping::openIndex(path, expected, checks);
    if (!mapped)
        return false;
    const qint64 bodyBytes = mapped->bodyBytes();

    RTreeNode root;
    const auto parse = [&]() -> bool {
        MappedReader reader(mapped->data(), bodyBytes);
        qint32 shapeCount = 0;
        if (!readMatchingHeader(reader, expected, shapeCount))
            return false;
        if (readExtra && !readExtra(reader))
            return false;
        if (shapes.size() != shapeCount)
            return false;

        std::shared_ptr<void> idMapLease;
        if (m_buildAdmission && !shapes.isEmpty())
            idMapLease = Detail::requestAdmission(m_buildAdmission, quint64(shapes.size()) * 16,
                                                  "R-tree workspace admission denied.");
        // Shapes already in consecutive id order (what a feature source hands
        // over) are found by offset with no id table: an empty table with dense
        // ids says so to readNode.
        bool ordered = !shapes.isEmpty();
        for (qsizetype position = 0; ordered && position < shapes.size(); ++position) {
            const GisShape* shape = shapes.at(position);
            ordered = shape != nullptr && qint64(shape->id()) == qint64(shapes.front()->id()) + position;
        }
        QList<std::pair<int, qint64>> idMap;
        if (!ordered) {
            idMap.reserve(shapes.size());
            for (qsizetype position = 0; position < shapes.size(); ++position) {
                if (const GisShape* shape = shapes.at(position))
                    idMap.append({shape->id(), qint64(position)});
            }
            std::sort(idMap.begin(), idMap.end());
        }
        // Ids that are unique and consecutive (the common case) are found by
        // offset, which gives the same pair as the lower-bound search.
        const bool denseIds = ordered
            || (!idMap.isEmpty() && qint64(idMap.back().first) - idMap.front().first == idMap.size() - 1
                && std::adjacent_find(idMap.cbegin(), idMap.cend(), [](const auto& a, const auto& b) {
                       return a.first == b.first;
                   }) == idMap.cend());

        RTreeLeafBlocks storage;
        return readNode(reader, idMap, denseIds, shapes, root, 0, 0, storage, checks)
            && (!checks.wholeBody || reader.position == reader.end) && (!checks.acceptTree || checks.acceptTree());
    };
    // The parse only fills a tree of its own, so a damaged file that still
    // parses never replaces this one: it waits for the checksum. A throw
    // caused by damaged bytes is a mismatch too, not the caller's error.
    try {
        // Bytes another program changed while the process was stopped may still parse.
        if (!parse() || !mapped->checksumMatches() || !mapped->intact())
            return false;
    } catch (...) {
        if (!mapped->checksumMatches() || !mapped->intact())
            return false;
        throw;
    }
    mapping = mapped;
    m_indexToken = std::make_shared<int>(0);
    m_root = std::make_unique<RTreeNode>(std::move(root));
    m_built = true;
    return true;
}

bool RTreeSpatialIndex::readNode(MappedReader& reader, const QList<std::pair<int, qint64>>& idMap, bool denseIds,
                                 const QList<GisShape*>& shapes, RTreeNode& node, int depth, qint64 reservedTail,
                                 RTreeLeafBlocks& storage, const RTreeFileChecks& checks)
{
    if (depth > maxNodeDepth)
        return false;
    GisExtent box;
    quint8 leafFlag = 0;
    qint32 count = 0;
    if (!reader.readExtent(box) || !readValue(reader, leafFlag) || !readValue(reader, count) || count < 0)
        return false;
    node.setExtent(box);
    // What this record's entries may use: the rest of the file less the
    // smallest size of the sibling records still to come above it. A count
    // that cannot fit is refused before anything is reserved or asked for.
    const qint64 available = (reader.end - reader.position) - reservedTail;

    if (leafFlag != 0) {
        if (qint64(count) * leafEntryBytes > available)
            return false;
        if (checks.acceptLeafEntries && !checks.acceptLeafEntries(reader.position, count, 0))
            return false;
        std::shared_ptr<void> workspace;
        if (m_buildAdmission && count != 0)
            workspace = Detail::requestAdmission(m_buildAdmission, quint64(count) * 40,
                                                 "R-tree workspace admission denied.");
        // Entries whose shape is missing are left out, so the items may end short of the count.
        const auto [items, boxes] = storage.take(count, available / leafEntryBytes);
        qsizetype itemCount = 0;
        // An empty table with dense ids: the shapes are in id order themselves.
        const bool ordered = denseIds && idMap.isEmpty();
        const qint64 firstId = ordered ? (shapes.isEmpty() ? 0 : shapes.front()->id())
                                       : (idMap.isEmpty() ? 0 : idMap.front().first);
        for (qint32 i = 0; i < count; ++i) {
            qint32 id = 0;
            GisExtent entryBox;
            if (!readValue(reader, id) || !reader.readExtent(entryBox)
                || (checks.nestedBoxes && !Detail::holdsExtent(box, entryBox)))
                return false;
            qint64 position = -1;
            if (ordered) {
                const qint64 offset = qint64(id) - firstId;
                if (offset >= 0 && offset < shapes.size())
                    position = offset;
            } else if (denseIds) {
                const qint64 offset = qint64(id) - firstId;
                if (offset >= 0 && offset < idMap.size() && idMap.at(offset).first == id)
                    position = idMap.at(offset).second;
            } else {
                const auto found = std::lower_bound(idMap.cbegin(), idMap.cend(), id,
                                                    [](const std::pair<int, qint64>& entry, int value) {
                                                        return entry.first < value;
                                                    });
                if (found != idMap.cend() && found->first == id)
                    position = found->second;
            }
            if (position < 0)
                continue;
            if (GisShape* shape = shapes.at(position))
                new (items + itemCount++) SpatialIndexItem(shape, entryBox);
        }
        node.setItemsInPlace(items, itemCount, count, boxes, storage.owner(), m_buildAdmission);
        return true;
    }

    if (qint64(count) * recordBytes > available)
        return false;
    std::shared_ptr<void> workspace;
    if (m_buildAdmission && count != 0)
        workspace = Detail::requestAdmission(m_buildAdmission, quint64(count) * 288,
                                             "R-tree workspace admission denied.");
    QList<RTreeNode> children;
    children.reserve(count);
    Memory::adviseHugePages(children.data(), children.capacity() * qsizetype(sizeof(RTreeNode)));
    for (qint32 i = 0; i < count; ++i) {
        RTreeNode child;
        const qint64 siblingsAfter = qint64(count - 1 - i) * recordBytes;
        if (!readNode(reader, idMap, denseIds, shapes, child, depth + 1, reservedTail + siblingsAfter, storage, checks)
            || (checks.nestedBoxes && !Detail::holdsExtent(box, child.extent())))
            return false;
        children.append(std::move(child));
    }
    node.setChildren(children, m_buildAdmission);
    return true;
}

} // namespace Vantrel::Core::Spatial::RTree
