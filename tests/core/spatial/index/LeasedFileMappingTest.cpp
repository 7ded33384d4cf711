// What a leased index file guarantees its reader whatever another program
// does to the file: no signal kills the reader, and no answer changes
// unsaid. The reader runs in a child process (this binary again), so that
// it can be stopped, and can be given no room for queued signals.
#include "core/spatial/index/RTreeFileIndex.h"

#include "support/core/spatial/index/LeaseTestSupport.h"
#include "support/core/spatial/index/SpatialIndexTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vantrel::Core::Spatial::RTree {
namespace {

using Shapes::GisExtent;

constexpr int kCount = 20000;
const char* const kChildPath = "VANTREL_LEASE_READER";
const char* const kChildSignals = "VANTREL_LEASE_READER_NO_QUEUED_SIGNALS";

RTreeIndexHeader header(qint32 count)
{
    RTreeIndexHeader made;
    made.setVersion(4);
    made.setFileSize(1000);
    made.setLastWriteTicks(5);
    made.setShapeCount(count);
    made.setChecksummed(true);
    return made;
}

// A tree over random boxes with the ids 0 to kCount - 1, saved in `dir`.
QString saveIndex(const QTemporaryDir& dir)
{
    const QString path = QDir(dir.path()).filePath(QStringLiteral("index.rtree"));
    const Testing::ShapeSet set = Testing::randomBoxes(kCount, 11);
    RTreeSpatialIndex tree;
    tree.build(set.pointers);
    tree.save(path, header(kCount), {});
    return path;
}

bool loadIndex(RTreeFileIndex& index, const QString& path)
{
    return index.load(path, header(-1), [](RTreeSpatialIndex::MappedReader&) { return qint64(kCount); });
}

// Every window's ids, in one line.
std::string answers(const RTreeFileIndex& index)
{
    std::string all;
    for (const GisExtent& window : Testing::randomWindows(40, 17)) {
        QList<int> ids;
        index.searchIds(window, ids);
        for (const int id : ids)
            all += std::to_string(id) + ',';
        all += ';';
    }
    return all;
}

// The reader: loads, answers, says "ready", waits for a line, answers
// again and says whether it answered the same ("same"), knows it cannot
// ("failed"), or answered otherwise unsaid ("changed").
TEST(LeasedFileMappingChild, DISABLED_Reader)
{
    const char* path = std::getenv(kChildPath);
    ASSERT_NE(path, nullptr);
    if (std::getenv(kChildSignals) != nullptr) {
        const rlimit none{0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_SIGPENDING, &none), 0);
    }
    RTreeFileIndex index;
    ASSERT_TRUE(loadIndex(index, QString::fromLocal8Bit(path)));
    const std::string before = answers(index);
    std::printf("@ready\n");
    std::fflush(stdout);
    ::Vantrel::Testing::ChildTest::readLine(STDIN_FILENO);
    const std::string after = answers(index);
    std::printf("@%s\n", !index.intact() ? "failed" : after == before ? "same" : "changed");
    std::fflush(stdout);
}

enum class Change { Cut, Zeros };
enum class Writer { Waiting, NonBlockingRetried };

// Cut (": > x") or zeroed in place ("dd conv=notrunc") while the reader
// runs, or while it is stopped for longer than the kernel waits for a lease
// (shortened to a second here), with and without room for the lease's
// queued signal (where there is none, the kernel sends SIGIO): the reader
// lives, and answers as before or knows it cannot.
TEST(LeasedFileMappingTest, AReaderOutlivesAnyChangeOfItsFileAndNeverAnswersOtherwiseUnsaid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = saveIndex(dir);
    const QByteArray saved = ::Vantrel::Testing::fileBytes(path);

    struct Case {
        const char* name;
        Change change;
        Writer writer;
        bool stopped;
        bool noQueuedSignals;
        const char* expected;
    };
    const Case cases[] = {
        {"cut while it runs", Change::Cut, Writer::Waiting, false, false, "same"},
        {"zeroed while it runs", Change::Zeros, Writer::Waiting, false, false, "same"},
        {"cut by a non-blocking writer that retries", Change::Cut, Writer::NonBlockingRetried, false, false, "same"},
        {"cut while it runs, told by SIGIO", Change::Cut, Writer::Waiting, false, true, "same"},
        {"zeroed by a non-blocking writer, told by SIGIO", Change::Zeros, Writer::NonBlockingRetried, false, true,
         "same"},
        {"cut while it is stopped", Change::Cut, Writer::Waiting, true, false, "failed"},
        {"zeroed while it is stopped", Change::Zeros, Writer::Waiting, true, false, "failed"},
        {"cut while it is stopped, told by SIGIO", Change::Cut, Writer::Waiting, true, true, "failed"},
    };
    const ::Vantrel::Testing::LeaseBreakTime breakTime(1);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (!breakTime.allows(test.stopped, test.name))
            continue;
        std::vector<std::string> environment{std::string(kChildPath) + "=" + QFile::encodeName(path).toStdString()};
        if (test.noQueuedSignals)
            environment.push_back(std::string(kChildSignals) + "=1");
        const bool nonBlocking = test.writer == Writer::NonBlockingRetried;
        bool refused = false;
        std::string ready;
        EXPECT_EQ(::Vantrel::Testing::replayChange(path, saved, "LeasedFileMappingChild.DISABLED_Reader", environment,
                                                   test.change == Change::Cut, test.stopped, ready, nonBlocking,
                                                   &refused),
                  std::string(test.expected) + "; exited 0");
        EXPECT_EQ(ready, "ready");
        // As truncate(1) meets it: "Resource temporarily unavailable" until the reader let go.
        EXPECT_EQ(refused, nonBlocking);
    }
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A leased file costs no descriptor: the lease lives as long as its mapping.
TEST(LeasedFileMappingTest, ALeasedFileHoldsNoDescriptor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = saveIndex(dir);
    const int before = openDescriptors();
    std::vector<std::unique_ptr<RTreeFileIndex>> indexes;
    for (int i = 0; i < 50; ++i) {
        indexes.push_back(std::make_unique<RTreeFileIndex>());
        ASSERT_TRUE(loadIndex(*indexes.back(), path));
    }
    EXPECT_EQ(openDescriptors(), before);
    // Still leased: a writer that cannot wait is refused until they let go.
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    if (writer >= 0)
        ::close(writer);
    const std::string first = answers(*indexes.front());
    for (const auto& index : indexes) {
        EXPECT_EQ(answers(*index), first);
        EXPECT_TRUE(index->intact());
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
