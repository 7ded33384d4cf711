#include "core/spatial/index/RTreeSpatialIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

namespace Vantrel::Core::Spatial::RTree {
namespace {

using Shapes::GisExtent;
using Shapes::GisShape;
using Testing::AdmissionLedger;
using Testing::ShapeSet;
using Testing::errorOf;

// Little-endian bytes of an index file, written by hand.
struct FileBytes {
    QByteArray bytes;

    template <typename T>
    FileBytes& value(T v)
    {
        char raw[sizeof(T)];
        qToLittleEndian<T>(v, raw);
        bytes.append(raw, sizeof(T));
        return *this;
    }
    FileBytes& header(qint32 version, qint64 fileSize, qint64 ticks, qint32 count)
    {
        return value(version).value(fileSize).value(ticks).value(count);
    }
    FileBytes& box(double xMin, double yMin, double xMax, double yMax)
    {
        for (double d : {xMin, yMin, xMax, yMax})
            value<quint64>(std::bit_cast<quint64>(d));
        return *this;
    }
    FileBytes& record(quint8 leafFlag, qint32 count) { return box(0, 0, 10, 10).value(leafFlag).value(count); }
    FileBytes& entry(qint32 id, double x = 1, double y = 1) { return value(id).box(x, y, x + 1, y + 1); }
};

RTreeIndexHeader makeHeader(qint32 version, qint64 fileSize, qint64 ticks, qint32 count)
{
    RTreeIndexHeader header;
    header.setVersion(version);
    header.setFileSize(fileSize);
    header.setLastWriteTicks(ticks);
    header.setShapeCount(count);
    return header;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class RTreeIndexFile : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("index.rtree")) const { return dir.filePath(name); }

    // Saves `index` with a default header over `shapes` and no caller block.
    void save(const RTreeSpatialIndex& index, qint32 count)
    {
        index.save(path(), makeHeader(3, 1000, 5, count), {});
    }
    bool load(RTreeSpatialIndex& index, const QList<GisShape*>& shapes, qint32 expectedCount = -1)
    {
        return index.load(path(), makeHeader(3, 1000, 5, expectedCount), shapes, {});
    }

    // A checksummed file of `count` random boxes, saved from `saved`; its bytes.
    QByteArray saveChecksummed(ShapeSet& set, RTreeSpatialIndex& saved, RTreeIndexHeader& header, int count,
                               unsigned seed)
    {
        set = Testing::randomBoxes(count, seed);
        saved.build(set.pointers);
        header = makeHeader(4, 1000, 5, count);
        header.setChecksummed(true);
        saved.save(path(), header, {});
        return readAll(path());
    }

    QTemporaryDir dir;
};

TEST_F(RTreeIndexFile, IndexWithoutTreeWritesNothing)
{
    RTreeSpatialIndex index;
    save(index, 0);
    EXPECT_FALSE(QFile::exists(path()));
    ShapeSet set = Testing::randomBoxes(3, 1);
    index.build(set.pointers);
    index.clear();
    save(index, 3);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(RTreeIndexFile, HeaderBytesAreLittleEndian)
{
    ShapeSet set = Testing::randomBoxes(2, 1);
    RTreeSpatialIndex index;
    index.build(set.pointers);
    save(index, 2);
    const QByteArray bytes = readAll(path());
    EXPECT_EQ(bytes.left(24).toHex(), QByteArray("03000000"
                                                 "e803000000000000"
                                                 "0500000000000000"
                                                 "02000000"));
    EXPECT_EQ(bytes.size(), 24 + 37 + 2 * 36);
}

// What a built tree writes follows from its item count alone, as the
// index says: readers check a file's size against it.
TEST_F(RTreeIndexFile, BuiltTreesWriteTheNodeCountTheIndexNames)
{
    for (const RTreeBuildStrategy strategy : {RTreeBuildStrategy::SortAxis, RTreeBuildStrategy::Hilbert}) {
        for (const int maxItems : {64, 16}) {
            for (const int count : {0, 1, 16, 17, 64, 65, 129, 5000}) {
                SCOPED_TRACE(testing::Message() << int(strategy) << " " << maxItems << " " << count);
                ShapeSet set = Testing::randomBoxes(count, 3);
                RTreeSpatialIndex index(maxItems, strategy);
                index.build(set.pointers);
                save(index, count);
                EXPECT_EQ(readAll(path()).size(), 24 + index.builtNodeCount(count) * 37 + qint64(count) * 36);
            }
        }
    }
}

TEST_F(RTreeIndexFile, EmptyBuildIsOneEmptyLeafAndLoadsBack)
{
    RTreeSpatialIndex index;
    index.build({});
    save(index, 0);
    const QByteArray bytes = readAll(path());
    ASSERT_EQ(bytes.size(), 24 + 37);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isnan(std::bit_cast<double>(qFromLittleEndian<quint64>(bytes.constData() + 24 + 8 * i))));
    EXPECT_EQ(bytes.at(56), 1);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 57), 0);

    RTreeSpatialIndex loaded;
    ASSERT_TRUE(load(loaded, {}));
    EXPECT_TRUE(loaded.isBuilt());
    EXPECT_TRUE(loaded.search(GisExtent(-1e300, -1e300, 1e300, 1e300)).isEmpty());
}

TEST_F(RTreeIndexFile, SavedTreesLoadBackWithTheSameOrderedResults)
{
    ShapeSet set = Testing::randomBoxes(3000, 17);
    RTreeSpatialIndex grown(6);
    for (int i = 0; i < 400; ++i)
        grown.insert(set.pointers.at(i));
    for (RTreeSpatialIndex* index :
         {new RTreeSpatialIndex(), new RTreeSpatialIndex(16, RTreeBuildStrategy::Hilbert), &grown}) {
        std::unique_ptr<RTreeSpatialIndex> owner(index == &grown ? nullptr : index);
        if (owner)
            index->build(set.pointers);
        save(*index, 3000);
        RTreeSpatialIndex loaded;
        ASSERT_TRUE(load(loaded, set.pointers, 3000));
        for (const GisExtent& window : Testing::randomWindows(200, 4)) {
            EXPECT_EQ(loaded.search(window), index->search(window));
            EXPECT_EQ(loaded.searchShapeIds(window), index->searchShapeIds(window));
        }
    }
}

// The node records walked by hand: every leaf entry is one shape's id with
// that shape's own box, each shape once, whatever the order of ids in
// memory and however many entries a leaf has.
TEST_F(RTreeIndexFile, LeafEntriesPairEachShapeIdWithItsBox)
{
    struct Case {
        const char* name;
        int count;
        int maxItems;
        bool inserted;
    };
    const Case cases[] = {
        {"one entry", 1, 64, false},         {"fewer entries than read ahead", 5, 64, false},
        {"one full leaf", 64, 64, false},    {"two levels", 1000, 64, false},
        {"small leaves", 300, 4, false},     {"grown by insertion", 300, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeSet set;
        std::mt19937 random(7u);
        QList<int> ids(c.count);
        std::iota(ids.begin(), ids.end(), 100);
        std::shuffle(ids.begin(), ids.end(), random);
        const ShapeSet boxes = Testing::randomBoxes(c.count, 3);
        for (int i = 0; i < c.count; ++i)
            set.add(ids.at(i), boxes.pointers.at(i)->extent());
        RTreeSpatialIndex index(c.maxItems);
        if (c.inserted) {
            for (GisShape* shape : std::as_const(set.pointers))
                index.insert(shape);
        } else {
            index.build(set.pointers);
        }
        save(index, c.count);

        const QByteArray bytes = readAll(path());
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        qsizetype at = 24;
        std::map<int, GisExtent> seen;
        const auto box = [&] {
            double v[4];
            for (double& d : v) {
                d = std::bit_cast<double>(qFromLittleEndian<quint64>(data + at));
                at += 8;
            }
            return GisExtent(v[0], v[1], v[2], v[3]);
        };
        std::function<void()> node = [&] {
            ASSERT_LE(at + 37, bytes.size());
            box();
            const quint8 leaf = data[at];
            const qint32 count = qFromLittleEndian<qint32>(data + at + 1);
            at += 5;
            for (qint32 i = 0; i < count; ++i) {
                if (leaf == 0) {
                    node();
                    continue;
                }
                ASSERT_LE(at + 36, bytes.size());
                const qint32 id = qFromLittleEndian<qint32>(data + at);
                at += 4;
                EXPECT_TRUE(seen.emplace(id, box()).second) << id;
            }
        };
        node();
        EXPECT_EQ(at, bytes.size());
        ASSERT_EQ(qsizetype(seen.size()), set.pointers.size());
        for (const GisShape* shape : std::as_const(set.pointers)) {
            const GisExtent& stored = seen.at(shape->id());
            const GisExtent own = shape->extent();
            EXPECT_TRUE(stored.xMin() == own.xMin() && stored.yMin() == own.yMin() && stored.xMax() == own.xMax()
                        && stored.yMax() == own.yMax())
                << shape->id();
        }
    }
}

// A loaded tree keeps its leaves in memory of its own: it outlives the index
// object it was loaded into when moved, and takes insertions as the tree it
// was saved from does.
TEST_F(RTreeIndexFile, LoadedTreeIsMovedAndGrownLikeTheSavedOne)
{
    ShapeSet set = Testing::randomBoxes(3000, 23);
    const QList<GisShape*> first = set.pointers.mid(0, 2500);
    RTreeSpatialIndex saved(8);
    saved.build(first);
    save(saved, 2500);
    std::optional<RTreeSpatialIndex> loading(std::in_place, 8);
    ASSERT_TRUE(load(*loading, first, 2500));
    RTreeSpatialIndex loaded = std::move(*loading);
    loading.reset();
    for (int i = 2500; i < set.pointers.size(); ++i) {
        saved.insert(set.pointers.at(i));
        loaded.insert(set.pointers.at(i));
    }
    for (const GisExtent& window : Testing::randomWindows(300, 9)) {
        EXPECT_EQ(loaded.search(window), saved.search(window));
        EXPECT_EQ(loaded.searchShapeIds(window), saved.searchShapeIds(window));
    }
}

TEST_F(RTreeIndexFile, InsertedCopiesOfOneBoxSaveAndLoadBackInOrder)
{
    // Copies once grew one level each, past the depth a file may have.
    ShapeSet set = Testing::randomBoxes(20, 3);
    for (int i = 0; i < 3000; ++i)
        set.add(20 + i, GisExtent(500, 500, 501, 501));
    RTreeSpatialIndex index(4);
    for (GisShape* shape : set.pointers)
        index.insert(shape);
    save(index, set.pointers.size());
    RTreeSpatialIndex loaded(4);
    ASSERT_TRUE(load(loaded, set.pointers, set.pointers.size()));
    for (const GisExtent& window : {GisExtent(500, 500, 500, 500), GisExtent(-1, -1, 1001, 1001)}) {
        EXPECT_EQ(loaded.search(window), index.search(window));
        EXPECT_EQ(loaded.searchShapeIds(window), index.searchShapeIds(window));
    }
    EXPECT_GE(loaded.search(GisExtent(500, 500, 500, 500)).size(), 3000);
}

TEST_F(RTreeIndexFile, MismatchesReturnFalseAndKeepTheOldTree)
{
    ShapeSet set = Testing::randomBoxes(50, 2);
    RTreeSpatialIndex saved;
    saved.build(set.pointers);
    save(saved, 50);

    RTreeSpatialIndex index;
    index.build(set.pointers.mid(0, 10));
    auto cursor = index.searchCursor(GisExtent(-1, -1, 2000, 2000));
    const struct {
        RTreeIndexHeader expected;
        QList<GisShape*> shapes;
    } cases[] = {
        {makeHeader(4, 1000, 5, 50), set.pointers},
        {makeHeader(3, 1001, 5, 50), set.pointers},
        {makeHeader(3, 1000, 6, 50), set.pointers},
        {makeHeader(3, 1000, 4, 50), set.pointers},
        {makeHeader(3, 1000, 5, 49), set.pointers},
        {makeHeader(3, 1000, 5, 50), set.pointers.mid(1)},
        {makeHeader(3, 1000, 5, -1), set.pointers.mid(1)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(index.load(path(), c.expected, c.shapes, {}));
        EXPECT_EQ(index.search(GisExtent(-1, -1, 2000, 2000)).size(), 10);
    }
    EXPECT_TRUE(cursor.readPage(1, 1).valid);

    // A negative expected count accepts any stored count, given as many shapes.
    EXPECT_TRUE(index.load(path(), makeHeader(3, 1000, 5, -1), set.pointers, {}));
    EXPECT_FALSE(cursor.readPage(1, 1).valid);
    EXPECT_EQ(index.search(GisExtent(-1, -1, 2000, 2000)).size(), 50);
}

TEST_F(RTreeIndexFile, MissingEmptyOrUnreadableFilesReturnFalse)
{
    RTreeSpatialIndex index;
    EXPECT_FALSE(load(index, {}));
    writeFile(path(), QByteArray());
    EXPECT_FALSE(load(index, {}));
    writeFile(path(), FileBytes().header(3, 1000, 5, 0).bytes.left(23));
    EXPECT_FALSE(load(index, {}));
    EXPECT_FALSE(index.load(dir.path(), makeHeader(3, 1000, 5, -1), {}, {}));
    EXPECT_FALSE(index.isBuilt());
}

TEST_F(RTreeIndexFile, TruncationAnywhereFailsAndTrailingBytesAreIgnored)
{
    // Small enough to cut at every offset, large enough for two levels.
    ShapeSet set = Testing::randomBoxes(14, 3);
    RTreeSpatialIndex index(4);
    index.build(set.pointers);
    save(index, 14);
    const QByteArray bytes = readAll(path());
    ASSERT_EQ(bytes.size(), 24 + 37 + 4 * 37 + 14 * 36);

    AdmissionLedger ledger;
    RTreeSpatialIndex loaded(4);
    loaded.setBuildAdmission(ledger.function());
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        writeFile(path(), bytes.left(cut));
        ASSERT_FALSE(load(loaded, set.pointers)) << cut;
        ASSERT_EQ(ledger.outstanding, 0u);
    }
    writeFile(path(), bytes + QByteArray(100, '\x7f'));
    EXPECT_TRUE(load(loaded, set.pointers));
    EXPECT_EQ(loaded.search(GisExtent(0, 0, 1000, 1000)), index.search(GisExtent(0, 0, 1000, 1000)));
}

TEST_F(RTreeIndexFile, EntriesResolveByIdToTheEarliestShape)
{
    ShapeSet set;
    set.add(7, GisExtent(0, 0, 1, 1));
    set.add(9, GisExtent(0, 0, 1, 1));
    set.add(7, GisExtent(50, 50, 51, 51));
    writeFile(path(), FileBytes()
                          .header(3, 1000, 5, 4)
                          .record(2, 4) // any non-zero flag is a leaf
                          .entry(7)
                          .entry(8)
                          .entry(9, 5, 5)
                          .entry(7, 3, 3)
                          .bytes);
    QList<GisShape*> shapes = set.pointers;
    shapes.insert(1, nullptr);
    RTreeSpatialIndex index;
    ASSERT_TRUE(load(index, shapes));
    const QList<GisShape*> hits = index.search(GisExtent(0, 0, 100, 100));
    ASSERT_EQ(hits.size(), 3);
    EXPECT_EQ(hits.at(0), set.pointers.at(0));
    EXPECT_EQ(hits.at(1), set.pointers.at(1));
    EXPECT_EQ(hits.at(2), set.pointers.at(0));
    // Searches use the stored boxes, not the shapes' own.
    EXPECT_EQ(index.search(GisExtent(5.5, 5.5, 5.5, 5.5)), (QList<GisShape*>{set.pointers.at(1)}));
}

TEST_F(RTreeIndexFile, ConsecutiveIdsFromAnyStartResolveLikeAnyOthers)
{
    ShapeSet set;
    for (int i = 0; i < 3; ++i)
        set.add(1000 + i, GisExtent(i, 0, i + 1, 1));
    writeFile(path(), FileBytes()
                          .header(3, 1000, 5, 3)
                          .record(1, 5)
                          .entry(1002)
                          .entry(999)
                          .entry(1000)
                          .entry(1003)
                          .entry(-2147483647 - 1)
                          .bytes);
    RTreeSpatialIndex index;
    ASSERT_TRUE(load(index, set.pointers));
    EXPECT_EQ(index.search(GisExtent(0, 0, 100, 100)), (QList<GisShape*>{set.pointers.at(2), set.pointers.at(0)}));

    // The same ids handed over out of order (no longer found by position).
    const QList<GisShape*> reversed{set.pointers.at(2), set.pointers.at(1), set.pointers.at(0)};
    RTreeSpatialIndex shuffled;
    ASSERT_TRUE(load(shuffled, reversed));
    EXPECT_EQ(shuffled.search(GisExtent(0, 0, 100, 100)), (QList<GisShape*>{set.pointers.at(2), set.pointers.at(0)}));
}

TEST_F(RTreeIndexFile, StoredBoxesAreReorderedAndNaNBoxesAreEmpty)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    set.add(2, GisExtent(0, 0, 1, 1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    writeFile(path(),
              FileBytes().header(3, 1000, 5, 2).record(1, 2).value<qint32>(1).box(4, 4, 2, 2).value<qint32>(2).box(
                  nan, nan, nan, nan).bytes);
    RTreeSpatialIndex index;
    ASSERT_TRUE(load(index, set.pointers));
    EXPECT_EQ(index.search(GisExtent(3, 3, 3, 3)), (QList<GisShape*>{set.pointers.at(0)}));
    EXPECT_EQ(index.search(GisExtent(-1e300, -1e300, 1e300, 1e300)).size(), 1);
}

TEST_F(RTreeIndexFile, CallerBlockRoundTripsAndItsCallbacksCanRefuse)
{
    ShapeSet set = Testing::randomBoxes(20, 5);
    RTreeSpatialIndex index(4);
    index.build(set.pointers);
    qint64 positionSeen = -1;
    index.save(path(), makeHeader(3, 1000, 5, 20), [&positionSeen](QFile& file) {
        positionSeen = file.pos();
        return file.write("meta", 4) == 4;
    });
    EXPECT_EQ(positionSeen, 24);
    EXPECT_EQ(readAll(path()).mid(24, 4), QByteArray("meta"));

    RTreeSpatialIndex loaded(4);
    QByteArray block;
    EXPECT_TRUE(loaded.load(path(), makeHeader(3, 1000, 5, 20), set.pointers,
                            [&block](RTreeSpatialIndex::MappedReader& reader) {
                                block = QByteArray(reinterpret_cast<const char*>(reader.position), 4);
                                reader.position += 4;
                                return true;
                            }));
    EXPECT_EQ(block, QByteArray("meta"));
    EXPECT_EQ(loaded.search(GisExtent(0, 0, 1000, 1000)), index.search(GisExtent(0, 0, 1000, 1000)));

    RTreeSpatialIndex refused;
    EXPECT_FALSE(refused.load(path(), makeHeader(3, 1000, 5, 20), set.pointers,
                              [](RTreeSpatialIndex::MappedReader&) { return false; }));
    EXPECT_FALSE(refused.isBuilt());

    try {
        index.save(path(), makeHeader(3, 1000, 5, 20), [](QFile&) { return false; });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "RTreeSpatialIndex::save failed while writing index data.");
    }
}

TEST_F(RTreeIndexFile, SaveReplacesTheFileWithoutTouchingTheOldBytes)
{
    ShapeSet set = Testing::randomBoxes(100, 5);
    RTreeSpatialIndex index;
    index.build(set.pointers);
    save(index, 100);
    const QByteArray before = readAll(path());

    // A viewer that has the old file mapped keeps reading the old bytes.
    QFile mappedFile(path());
    ASSERT_TRUE(mappedFile.open(QIODevice::ReadOnly));
    const uchar* mapped = mappedFile.map(0, mappedFile.size());
    ASSERT_NE(mapped, nullptr);
    index.save(path(), makeHeader(4, 1000, 5, 100), {});
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(mapped), before.size()), before);
    EXPECT_EQ(readAll(path()).at(0), 4);

    // A failed save leaves the file as it was and no temporary file behind.
    const QByteArray current = readAll(path());
    EXPECT_THROW(index.save(path(), makeHeader(5, 1000, 5, 100), [](QFile&) { return false; }),
                 std::runtime_error);
    EXPECT_EQ(readAll(path()), current);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("index.rtree")});
}

TEST_F(RTreeIndexFile, SaveIntoAMissingFolderThrows)
{
    RTreeSpatialIndex index;
    index.build({});
    try {
        index.save(dir.filePath(QStringLiteral("missing/index.rtree")), makeHeader(3, 1000, 5, 0), {});
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "RTreeSpatialIndex::save could not open file for writing.");
    }
}

TEST_F(RTreeIndexFile, SaveNeverWritesThroughALinkOrOntoASpecialFile)
{
    ShapeSet set = Testing::randomBoxes(6, 2);
    RTreeSpatialIndex index(4);
    index.build(set.pointers);
    const QString victim = path(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    const QString link = path(QStringLiteral("link.rtree"));
    ASSERT_TRUE(QFile::link(victim, link));
    EXPECT_THROW(index.save(link, makeHeader(3, 1000, 5, 6), {}), std::runtime_error);
    EXPECT_EQ(readAll(victim), QByteArray("notes"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString dangling = path(QStringLiteral("dangling.rtree"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("created.bin")), dangling));
    EXPECT_THROW(index.save(dangling, makeHeader(3, 1000, 5, 6), {}), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("created.bin"))));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.rtree")));
    EXPECT_THROW(index.save(path(QStringLiteral("folder.rtree")), makeHeader(3, 1000, 5, 6), {}), std::runtime_error);

    // A regular file is still replaced.
    index.save(victim, makeHeader(3, 1000, 5, 6), {});
    EXPECT_NE(readAll(victim), QByteArray("notes"));
}

TEST_F(RTreeIndexFile, AdmittedLoadAsksTheDocumentedBytes)
{
    ShapeSet set = Testing::randomBoxes(6, 2);
    RTreeSpatialIndex index(4);
    index.build(set.pointers);
    save(index, 6);
    AdmissionLedger ledger;
    {
        RTreeSpatialIndex loaded(4);
        loaded.setBuildAdmission(ledger.function());
        ASSERT_TRUE(load(loaded, set.pointers));
        // id map; root children; leaf of 4 (workspace, payload); leaf of 2; root payload.
        EXPECT_EQ(ledger.requests,
                  (std::vector<quint64>{96, 576, 160, 4 * 32 + 4 * 40 + 288, 80, 2 * 32 + 2 * 40 + 288, 928}));
        EXPECT_EQ(ledger.liveLeases, 3);
        EXPECT_EQ(errorOf([&] { loaded.setBuildAdmission({}); }),
                  "Configure R-tree admission before build/load.");

        // Entries without a shape count in the workspace but not in the payload.
        ledger.requests.clear();
        QList<GisShape*> fewer = set.pointers;
        fewer[0] = nullptr;
        RTreeSpatialIndex partial(4);
        partial.setBuildAdmission(ledger.function());
        ASSERT_TRUE(load(partial, fewer));
        EXPECT_EQ(partial.search(GisExtent(-1, -1, 2000, 2000)).size(), 5);
        const std::vector<quint64> payloads{ledger.requests.at(3), ledger.requests.at(5)};
        EXPECT_TRUE(payloads == (std::vector<quint64>{3 * 32 + 4 * 40 + 288, 2 * 32 + 2 * 40 + 288})
                    || payloads == (std::vector<quint64>{4 * 32 + 4 * 40 + 288, 1 * 32 + 2 * 40 + 288}));
    }
    EXPECT_EQ(ledger.outstanding, 0u);
}

TEST_F(RTreeIndexFile, RefusedLoadThrowsAndLeavesTheIndexAsItWas)
{
    ShapeSet set = Testing::randomBoxes(200, 2);
    RTreeSpatialIndex index(4);
    index.build(set.pointers);
    save(index, 200);
    for (int refused : {0, 1, 2, 3, 60}) {
        AdmissionLedger ledger;
        RTreeSpatialIndex loaded(4);
        loaded.setBuildAdmission(ledger.function());
        ledger.refuse = [refused](int request, quint64) { return request == refused; };
        EXPECT_THROW(load(loaded, set.pointers), std::runtime_error);
        EXPECT_EQ(ledger.outstanding, 0u);
        EXPECT_FALSE(loaded.isBuilt());
    }
}

// A checksummed file large enough to be checked beside the parse: a changed
// byte that still parses is a miss that keeps the old tree, and a refusal the
// damaged bytes caused is a miss too, while an intact file's refusal throws.
TEST_F(RTreeIndexFile, ChecksummedFileIsTrustedOnlyWhenItsBytesMatch)
{
    ShapeSet set;
    RTreeSpatialIndex saved;
    RTreeIndexHeader header;
    const QByteArray good = saveChecksummed(set, saved, header, 40000, 5);
    ASSERT_GT(good.size(), 1 << 20);
    const GisExtent window(100, 100, 400, 300);
    const QList<GisShape*> expected = saved.search(window);

    RTreeSpatialIndex loaded;
    ASSERT_TRUE(loaded.load(path(), header, set.pointers, {}));
    EXPECT_EQ(loaded.search(window), expected);

    // The last entry's box: the file still parses, with a box moved away.
    QByteArray damaged = good;
    damaged[good.size() - 8 - 9] = char(damaged[good.size() - 8 - 9] ^ 0x40);
    writeFile(path(), damaged);
    RTreeSpatialIndex old;
    old.build(set.pointers.mid(0, 10));
    EXPECT_FALSE(old.load(path(), header, set.pointers, {}));
    EXPECT_EQ(old.search(GisExtent(-1, -1, 2000, 2000)).size(), 10);

    for (const bool intact : {false, true}) {
        SCOPED_TRACE(intact);
        writeFile(path(), intact ? good : damaged);
        AdmissionLedger ledger;
        ledger.refuse = [](int request, quint64) { return request == 3; };
        RTreeSpatialIndex refused;
        refused.setBuildAdmission(ledger.function());
        if (intact)
            EXPECT_THROW(refused.load(path(), header, set.pointers, {}), std::runtime_error);
        else
            EXPECT_FALSE(refused.load(path(), header, set.pointers, {}));
        EXPECT_FALSE(refused.isBuilt());
        EXPECT_EQ(ledger.outstanding, 0u);
    }
}

// A file large enough to be read and summed in parts side by side: a byte
// changed in any part, or at a part's edge, is a miss.
TEST_F(RTreeIndexFile, FileReadInPartsIsTrustedOnlyWhenEveryPartMatches)
{
    ShapeSet set;
    RTreeSpatialIndex saved;
    RTreeIndexHeader header;
    const QByteArray good = saveChecksummed(set, saved, header, 520000, 7);
    ASSERT_GT(good.size(), qsizetype(16) << 20);
    const GisExtent window(100, 100, 400, 300);
    const QList<GisShape*> expected = saved.search(window);
    {
        RTreeSpatialIndex loaded;
        ASSERT_TRUE(loaded.load(path(), header, set.pointers, {}));
        EXPECT_EQ(loaded.search(window), expected);
    }
    const qsizetype part = good.size() / 2;
    const qsizetype changed[] = {30, part - 1, part, part + 1, good.size() / 3, good.size() - 8 - 1};
    for (const qsizetype at : changed) {
        SCOPED_TRACE(at);
        QByteArray damaged = good;
        damaged[at] = char(damaged[at] ^ 0x01);
        writeFile(path(), damaged);
        RTreeSpatialIndex loaded;
        EXPECT_FALSE(loaded.load(path(), header, set.pointers, {}));
    }
}

// A file's sum is worked out once in the process, yet a change is never
// taken on that word: a file changed since is summed again (its time moved
// on), and a file changed in the tick of its check, whose time may not have
// moved, is never remembered.
TEST_F(RTreeIndexFile, ChecksumIsRememberedOnlyForTheFileItMatched)
{
    ShapeSet set = Testing::randomBoxes(200, 6);
    RTreeSpatialIndex saved;
    saved.build(set.pointers);
    RTreeIndexHeader header = makeHeader(4, 1000, 5, 200);
    header.setChecksummed(true);
    const struct {
        const char* name;
        bool settled; // last changed long before its first load
        bool keepTime; // the damage leaves the file's time as it was
    } cases[] = {{"settled file changed later", true, false}, {"fresh file changed in its tick", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saved.save(path(), header, {});
        const QByteArray good = readAll(path());
        const QByteArray name = QFile::encodeName(path());
        if (c.settled) {
            const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), old, 0), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        RTreeSpatialIndex loaded;
        ASSERT_TRUE(loaded.load(path(), header, set.pointers, {}));

        QByteArray damaged = good;
        damaged[good.size() - 8 - 9] = char(damaged[good.size() - 8 - 9] ^ 0x40);
        writeFile(path(), damaged);
        if (c.keepTime) {
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        }
        RTreeSpatialIndex again;
        EXPECT_FALSE(again.load(path(), header, set.pointers, {}));
        QFile::remove(path());
    }
}

TEST_F(RTreeIndexFile, HostileCountsAndChainsAreRefusedCheaply)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    FileBytes deepChain;
    deepChain.header(3, 1000, 5, 1);
    for (int i = 0; i < 100000; ++i)
        deepChain.record(0, 1);
    deepChain.record(1, 1).entry(1);
    FileBytes shallowChain;
    shallowChain.header(3, 1000, 5, 1);
    for (int i = 0; i < 3; ++i)
        shallowChain.record(0, 1);
    shallowChain.record(1, 1).entry(1);

    const struct {
        const char* name;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"huge leaf count", FileBytes().header(3, 1000, 5, 1).record(1, 0x7fffffff).entry(1).bytes, false},
        {"huge child count", FileBytes().header(3, 1000, 5, 1).record(0, 0x7fffffff).record(1, 0).bytes, false},
        {"negative count", FileBytes().header(3, 1000, 5, 1).record(1, -1).bytes, false},
        {"count one past the data", FileBytes().header(3, 1000, 5, 1).record(1, 2).entry(1).bytes, false},
        {"deep chain", deepChain.bytes, false},
        {"short chain", shallowChain.bytes, true},
        {"internal record without children", FileBytes().header(3, 1000, 5, 1).record(0, 0).bytes, true},
    };
    for (const auto& c : cases) {
        writeFile(path(), c.bytes);
        AdmissionLedger ledger;
        RTreeSpatialIndex index;
        index.setBuildAdmission(ledger.function());
        EXPECT_EQ(load(index, set.pointers), c.loads) << c.name;
        for (quint64 bytes : ledger.requests)
            EXPECT_LE(bytes, quint64(c.bytes.size()) * 8 + 1024) << c.name;
    }
}

TEST_F(RTreeIndexFile, ChildrenMustLeaveRoomForTheSiblingsAnnouncedAboveThem)
{
    ShapeSet set;
    set.add(1, GisExtent(0, 0, 1, 1));
    // The root announces two children; the first claims every byte left.
    writeFile(path(), FileBytes().header(3, 1000, 5, 1).record(0, 2).record(1, 2).entry(1).entry(1).bytes);
    AdmissionLedger ledger;
    RTreeSpatialIndex index;
    index.setBuildAdmission(ledger.function());
    EXPECT_FALSE(load(index, set.pointers));
    EXPECT_EQ(ledger.requests, (std::vector<quint64>{16, 2 * 288}));
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
