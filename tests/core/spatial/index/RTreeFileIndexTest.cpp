#include "core/spatial/index/RTreeFileIndex.h"

#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <bit>
#include <numeric>
#include <vector>

namespace Vantrel::Core::Spatial::RTree {
namespace {

using Shapes::GisExtent;
using Testing::ShapeSet;

RTreeIndexHeader checksummedHeader(qint32 count)
{
    RTreeIndexHeader header;
    header.setVersion(4);
    header.setFileSize(1000);
    header.setLastWriteTicks(5);
    header.setShapeCount(count);
    header.setChecksummed(true);
    return header;
}

class RTreeFileIndexTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("index.rtree")); }

    // A tree over `count` random boxes with the ids 0 to count - 1, saved.
    RTreeSpatialIndex& saveTree(int count)
    {
        set = Testing::randomBoxes(count, 11);
        tree.build(set.pointers);
        tree.save(path(), checksummedHeader(count), {});
        return tree;
    }

    // Loads the saved file with `checks` into a file index (reader 0) or a
    // tree (reader 1), the caller's block naming every saved shape.
    bool loadWith(int reader, const RTreeFileChecks& checks)
    {
        const qint64 count = set.pointers.size();
        if (reader == 0) {
            RTreeFileIndex index;
            return index.load(path(), checksummedHeader(-1), [count](RTreeSpatialIndex::MappedReader&) { return count; },
                              checks);
        }
        RTreeSpatialIndex loadedTree;
        std::shared_ptr<const void> bytes;
        return loadedTree.load(path(), checksummedHeader(-1), set.pointers, {}, bytes, checks);
    }

    QTemporaryDir dir;
    ShapeSet set;
    RTreeSpatialIndex tree;
};

// Searched in the file, the index answers what the tree loaded from it
// answers: the same ids, and cursor pages in the same order.
TEST_F(RTreeFileIndexTest, AnswersAsTheTreeItWasSavedFrom)
{
    saveTree(5000);
    RTreeFileIndex index;
    ASSERT_TRUE(index.load(path(), checksummedHeader(-1), [](RTreeSpatialIndex::MappedReader&) { return 5000; }));
    ASSERT_TRUE(index.isLoaded());
    for (const GisExtent& window : Testing::randomWindows(50, 12)) {
        QList<int> ids;
        index.searchIds(window, ids);
        QList<int> expected = tree.searchShapeIds(window);
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        // As vectors: Qt's list comparison hands memcmp a null pointer for an empty list.
        EXPECT_EQ(std::vector<int>(ids.cbegin(), ids.cend()), std::vector<int>(expected.cbegin(), expected.cend()));

        RTreeFileIndex::SearchCursor fileCursor = index.searchCursor(window);
        RTreeSpatialIndex::SearchCursor treeCursor = tree.searchCursor(window);
        for (bool exhausted = false; !exhausted;) {
            const auto page = fileCursor.readPage(7, 40);
            const auto treePage = treeCursor.readPage(7, 40);
            ASSERT_EQ(std::vector<int>(page.shapeIds.cbegin(), page.shapeIds.cend()),
                      std::vector<int>(treePage.shapeIds.cbegin(), treePage.shapeIds.cend()));
            ASSERT_EQ(page.visitedEntries, treePage.visitedEntries);
            ASSERT_EQ(page.exhausted, treePage.exhausted);
            exhausted = page.exhausted;
        }
    }
}

// Refusals leave the index unloaded: a count the caller's block disagrees
// with, a caller that refuses, and entries naming ids past the count (said
// apart, as the bytes themselves are whole).
TEST_F(RTreeFileIndexTest, RefusesWhatItCannotAnswerFor)
{
    saveTree(300);
    const struct {
        const char* name;
        qint64 callerCount;
        bool otherIds;
    } cases[] = {{"count differs", 299, false}, {"caller refuses", -1, false}, {"other ids", 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherIds) {
            // Ids 1 to 300: the stored count holds, the last id does not.
            ShapeSet shifted;
            for (int i = 0; i < 300; ++i)
                shifted.add(i + 1, set.pointers.at(i)->extent());
            RTreeSpatialIndex other;
            other.build(shifted.pointers);
            other.save(path(), checksummedHeader(300), {});
        }
        RTreeFileIndex index;
        const qint64 count = c.callerCount;
        EXPECT_FALSE(index.load(path(), checksummedHeader(-1),
                                [count](RTreeSpatialIndex::MappedReader&) { return count; }));
        EXPECT_FALSE(index.isLoaded());
        EXPECT_EQ(index.namesOtherIds(), c.otherIds);
    }
}

// The caller's checks are applied alike by both readers: the file's size
// before anything is read, the caller's head before the rest, each leaf's
// entries, the whole tree, and with nestedBoxes the nesting of the boxes.
TEST_F(RTreeFileIndexTest, BothReadersApplyTheCallersChecks)
{
    saveTree(300);
    const QByteArray good = [&] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_GT(good.size(), 24 + 37);
    // The root record follows the header (no caller block): its box shrunk
    // to a far point, and the checksum made right again.
    QByteArray farRoot = good;
    for (int k = 0; k < 4; ++k)
        qToLittleEndian<quint64>(std::bit_cast<quint64>(1e9), farRoot.data() + 24 + 8 * k);
    const qsizetype body = farRoot.size() - 8;
    qToLittleEndian<quint32>(quint32(crc32_z(crc32_z(0L, Z_NULL, 0),
                                             reinterpret_cast<const Bytef*>(farRoot.constData()), size_t(body))),
                             farRoot.data() + body);

    // Sealed again after an edit: a lie, not damage.
    const auto resealed = [](QByteArray bytes) {
        const qsizetype end = bytes.size() - 8;
        qToLittleEndian<quint32>(
            quint32(crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), size_t(end))),
            bytes.data() + end);
        return bytes;
    };
    // A byte more between the tree and the trailer.
    const QByteArray longer = resealed(QByteArray(good).insert(good.size() - 8, '\0'));
    // The trailer's marker gone: refused before even the head is read.
    QByteArray unmarked = good;
    unmarked[unmarked.size() - 1] = '\0';

    struct Seen {
        int heads = 0;
        int leaves = 0;
        std::vector<int> ids;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 maxFileBytes;
        bool head, leaves, tree, nested, whole;
        bool loads;
        int headsSeen; // -1: not compared
    };
    const qint64 size = good.size();
    const Case cases[] = {
        {"all pass", good, size, true, true, true, true, true, true, 1},
        {"file larger than allowed", good, size - 1, true, true, true, true, true, false, 0},
        {"head refused", good, size, false, true, true, true, true, false, 1},
        {"leaf refused", good, size, true, false, true, true, true, false, 1},
        {"tree refused", good, size, true, true, false, true, true, false, 1},
        {"root away from its leaves", farRoot, size, true, true, true, true, true, false, 1},
        {"root away, nesting unchecked", farRoot, size, true, true, true, false, true, true, 1},
        {"a byte after the tree", longer, size + 1, true, true, true, true, true, false, 1},
        {"a byte after the tree, whole body unchecked", longer, size + 1, true, true, true, true, false, true, 1},
        {"no trailer marker", unmarked, size, true, true, true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        }
        for (int reader = 0; reader < 2; ++reader) {
            SCOPED_TRACE(reader == 0 ? "file index" : "tree");
            Seen seen;
            RTreeFileChecks checks;
            checks.maxFileBytes = c.maxFileBytes;
            checks.headBytes = 0;
            checks.acceptHead = [&](const unsigned char*, qint64 headBytes, qint64 fileBytes, qint64 heldBytes) {
                ++seen.heads;
                EXPECT_EQ(headBytes, 0);
                EXPECT_EQ(fileBytes, c.bytes.size());
                EXPECT_EQ(heldBytes, fileBytes) << "a file written whole holds every byte";
                return c.head;
            };
            checks.acceptLeafEntries = [&](const unsigned char* entries, qint32 count, int) {
                ++seen.leaves;
                for (qint32 i = 0; i < count; ++i)
                    seen.ids.push_back(qFromLittleEndian<qint32>(entries + 36 * i));
                return c.leaves;
            };
            checks.acceptTree = [&] { return c.tree; };
            checks.nestedBoxes = c.nested;
            checks.wholeBody = c.whole;
            EXPECT_EQ(loadWith(reader, checks), c.loads);
            EXPECT_EQ(seen.heads, c.headsSeen);
            if (c.loads) {
                std::sort(seen.ids.begin(), seen.ids.end());
                std::vector<int> all(300);
                std::iota(all.begin(), all.end(), 0);
                EXPECT_EQ(seen.ids, all);
            }
        }
    }
}

// A file with a hole after its first block holds fewer bytes than its size:
// the head check is told so before anything else is read, and a refusal
// leaves both readers unloaded.
TEST_F(RTreeFileIndexTest, TheHeadCheckIsToldWhereASparseFileStopsHoldingBytes)
{
    saveTree(5000);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray good = file.readAll();
    constexpr qint64 block = 4096;
    ASSERT_GT(good.size(), 4 * block);
    // The same size and trailer, with nothing stored between the first and last blocks.
    ASSERT_TRUE(file.resize(block));
    const qint64 tail = good.size() - block;
    ASSERT_TRUE(file.seek(tail));
    ASSERT_EQ(file.write(good.mid(tail)), block);
    file.close();

    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader == 0 ? "file index" : "tree");
        qint64 held = -1;
        RTreeFileChecks checks;
        checks.acceptHead = [&](const unsigned char*, qint64, qint64 fileBytes, qint64 heldBytes) {
            EXPECT_EQ(fileBytes, good.size());
            held = heldBytes;
            return heldBytes >= fileBytes;
        };
        EXPECT_FALSE(loadWith(reader, checks));
        EXPECT_GE(held, block);
        EXPECT_LT(held, good.size() - block);
    }
}

// The index keeps the file's bytes as they were: a file cut short or
// rewritten in place after the load changes no answer, and no search
// faults, whether the bytes are the file's own pages (its lease lets
// nothing change them unseen) or, for a file another program holds open for
// writing at the load, a copy; a search running while the file changes
// answers the same too.
TEST_F(RTreeFileIndexTest, FileChangedAfterTheLoadChangesNoAnswer)
{
    saveTree(5000);
    const std::vector<GisExtent> windows = Testing::randomWindows(20, 13);
    const QByteArray name = QFile::encodeName(path());
    const QByteArray saved = [&] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const auto restore = [&] {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(saved), saved.size());
    };
    const auto answers = [&](const RTreeFileIndex& index) {
        std::vector<std::vector<int>> all;
        for (const GisExtent& window : windows) {
            QList<int> ids;
            index.searchIds(window, ids);
            all.emplace_back(ids.cbegin(), ids.cend());
            RTreeFileIndex::SearchCursor cursor = index.searchCursor(window);
            std::vector<int> paged;
            for (bool exhausted = false; !exhausted;) {
                const auto page = cursor.readPage(50, 200);
                paged.insert(paged.end(), page.shapeIds.cbegin(), page.shapeIds.cend());
                exhausted = page.exhausted;
            }
            EXPECT_EQ(paged, all.back());
        }
        return all;
    };
    const auto cut = [&](qint64 size) { ASSERT_EQ(::truncate(name.constData(), size), 0); };
    const auto rewrite = [&] {
        // As cp over it would, but without the cut: other bytes in place.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(saved.size(), '\x5a')), saved.size());
    };
    for (const bool heldForWriting : {false, true}) {
        SCOPED_TRACE(heldForWriting ? "held open for writing at the load" : "leased");
        restore();
        QFile writer(path());
        if (heldForWriting)
            ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Append));
        RTreeFileIndex index;
        ASSERT_TRUE(index.load(path(), checksummedHeader(-1), [](RTreeSpatialIndex::MappedReader&) { return 5000; }));
        writer.close();
        const std::vector<std::vector<int>> before = answers(index);
        // A search runs while the file is rewritten and cut.
        std::atomic<bool> stop{false};
        std::thread searching([&] {
            while (!stop.load())
                EXPECT_EQ(answers(index), before);
        });
        rewrite();
        EXPECT_EQ(answers(index), before);
        for (const qint64 size : {qint64(4096), qint64(0)}) {
            SCOPED_TRACE(size);
            cut(size);
            EXPECT_EQ(answers(index), before);
        }
        stop.store(true);
        searching.join();
    }
}

// A caller whose leaf check may run on several threads sees the leaves in
// parts, and the load answers as the check in the file's order does: every
// id once, and the first refusal in the file decides whether the file names
// other ids.
TEST_F(RTreeFileIndexTest, LeavesCheckedInPartsAnswerAsInTheFilesOrder)
{
    constexpr int kCount = 100000;
    saveTree(kCount);
    const auto load = [&](bool concurrently, const std::function<bool(qint32)>& acceptLeaf, std::vector<qint32>* ids,
                          std::set<std::thread::id>* threads, bool* otherIds) {
        std::mutex lock;
        RTreeFileChecks checks;
        checks.leafEntriesConcurrently = concurrently;
        checks.nestedBoxes = true;
        checks.acceptLeafEntries = [&](const unsigned char* entries, qint32 count, int) {
            const qint32 first = qFromLittleEndian<qint32>(entries);
            std::lock_guard<std::mutex> guard(lock);
            if (threads != nullptr)
                threads->insert(std::this_thread::get_id());
            for (qint32 i = 0; ids != nullptr && i < count; ++i)
                ids->push_back(qFromLittleEndian<qint32>(entries + 36 * i));
            return !acceptLeaf || acceptLeaf(first);
        };
        RTreeFileIndex index;
        const bool loaded = index.load(path(), checksummedHeader(-1),
                                       [](RTreeSpatialIndex::MappedReader&) { return qint64(kCount); }, checks);
        *otherIds = index.namesOtherIds();
        return loaded;
    };

    // The leaves in the file's order, named by their first ids.
    std::vector<qint32> firstIds;
    bool otherIds = false;
    ASSERT_TRUE(load(false, [&](qint32 first) { firstIds.push_back(first); return true; }, nullptr, nullptr,
                     &otherIds));
    std::vector<qint32> ids;
    std::set<std::thread::id> threads;
    ASSERT_TRUE(load(true, {}, &ids, &threads, &otherIds));
    EXPECT_GT(threads.size(), 1u) << "a tree this size is checked in parts";
    std::sort(ids.begin(), ids.end());
    std::vector<qint32> all(kCount);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(ids, all);

    // Ids 1 to kCount: the leaf holding the last one is the first refusal
    // unless the caller refuses a leaf before it.
    ShapeSet shifted;
    for (int i = 0; i < kCount; ++i)
        shifted.add(i + 1, set.pointers.at(i)->extent());
    RTreeSpatialIndex other;
    other.build(shifted.pointers);
    other.save(path(), checksummedHeader(kCount), {});
    std::vector<qint32> shiftedFirstIds;
    ASSERT_FALSE(load(false, [&](qint32 first) { shiftedFirstIds.push_back(first); return true; }, nullptr,
                      nullptr, &otherIds));
    ASSERT_TRUE(otherIds);
    // Leaves seen before the refusal; the one after it comes next in the file.
    const std::size_t bad = shiftedFirstIds.size();
    ASSERT_GT(bad, 2u);
    const qint32 before = shiftedFirstIds[bad / 2];
    for (const bool concurrently : {false, true}) {
        SCOPED_TRACE(concurrently ? "in parts" : "in order");
        EXPECT_FALSE(load(concurrently, [&](qint32 first) { return first != before; }, nullptr, nullptr, &otherIds));
        EXPECT_FALSE(otherIds) << "a leaf refused before the bad id decides";
        EXPECT_FALSE(load(concurrently, {}, nullptr, nullptr, &otherIds));
        EXPECT_TRUE(otherIds);
    }
}

// A sum worked out ahead of the load is the load's, as a first load's is a
// second's: the load takes the file at its word. Only a leasable file within
// the bound is summed ahead; another is left for its load to sum.
TEST_F(RTreeFileIndexTest, ASumWorkedOutAheadIsTheLoadsOwn)
{
    constexpr int kCount = 30000;
    const struct {
        const char* name;
        qint64 bound; // 0: the file's size
        bool heldForWriting;
        bool takenAtItsWord;
    } cases[] = {{"within the bound", 0, false, true},
                 {"over the bound", -1, false, false},
                 {"held open for writing", 0, true, false}};
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own each time: a file once summed is remembered.
        const QString name = dir.filePath(QStringLiteral("ahead%1.rtree").arg(++made));
        // Over a megabyte: a load that takes it at its word maps it in parts.
        set = Testing::randomBoxes(kCount, 17);
        tree.build(set.pointers);
        tree.save(name, checksummedHeader(kCount), {});
        const QByteArray encoded = QFile::encodeName(name);
        const timespec old[2] = {{1000000000 + made, 0}, {1000000000 + made, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), old, 0), 0);
        const qint64 size = QFileInfo(name).size();
        {
            QFile writer(name);
            if (c.heldForWriting)
                ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Append));
            RTreeFileIndex::sumAhead(name, c.bound == 0 ? size : size - 1);
        }
        // A body byte changed in place, the file's time put back.
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(size - 8 - 9));
            const char flipped = char(file.peek(1).at(0) ^ 0x40);
            ASSERT_EQ(file.write(&flipped, 1), 1);
        }
        ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), old, 0), 0);
        RTreeFileIndex index;
        EXPECT_EQ(index.load(name, checksummedHeader(-1), [](RTreeSpatialIndex::MappedReader&) { return qint64(kCount); }),
                  c.takenAtItsWord);
    }
}

// While the caller holds what a sum ahead returns, the load takes the pages
// the sum mapped (the same mapping, not a second one); a file changed since
// is mapped and summed again, and answers as it now is.
TEST_F(RTreeFileIndexTest, ALoadTakesThePagesItsSumAheadMapped)
{
    constexpr int kCount = 30000;
    const auto idCount = [](RTreeSpatialIndex::MappedReader&) { return qint64(kCount); };
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed after the sum" : "unchanged");
        const QString name = dir.filePath(changed ? QStringLiteral("held-changed.rtree") : QStringLiteral("held.rtree"));
        set = Testing::randomBoxes(kCount, 23);
        tree.build(set.pointers);
        tree.save(name, checksummedHeader(kCount), {});
        const QByteArray encoded = QFile::encodeName(name);
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, encoded.constData(), old, 0), 0);
        const qint64 size = QFileInfo(name).size();
        const std::shared_ptr<const void> held = RTreeFileIndex::sumAhead(name, size);
        if (!held)
            GTEST_SKIP() << "this file system grants no leases";
        if (changed) {
            // The writer's open breaks the lease; its write moves the time on.
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(size - 8 - 9));
            const char flipped = char(file.peek(1).at(0) ^ 0x40);
            ASSERT_EQ(file.write(&flipped, 1), 1);
        }
        RTreeFileIndex index;
        const bool loaded = index.load(name, checksummedHeader(-1), idCount);
        if (!changed) {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(index.mapping().get(), held.get()) << "the load mapped the file again";
            QList<int> ids;
            index.searchIds(Shapes::GisExtent(-1e9, -1e9, 1e9, 1e9), ids);
            EXPECT_EQ(ids.size(), kCount);
        } else {
            EXPECT_FALSE(loaded) << "the copy the sum kept was taken for the changed file";
        }
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
