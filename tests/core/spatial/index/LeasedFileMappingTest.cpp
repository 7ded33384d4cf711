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
#include <future>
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
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif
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

// A host that forks without exec (a worker of a forking server) while its
// cache is open, whose child reads the cache or opens it again: another
// program's writer still goes ahead in a moment while the child lives (not
// after the kernel's whole lease-break time), and both read what they read
// before.
TEST(LeasedFileMappingTest, AWriterGoesAheadWhileAForkedChildOfTheReaderLives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = saveIndex(dir);
    const QByteArray saved = ::Vantrel::Testing::fileBytes(path);
    // A break time the fault is told from: the writer is given a fraction of it.
    const ::Vantrel::Testing::LeaseBreakTime breakTime(40);
    const int kernelWait = std::atoi(::Vantrel::Testing::fileBytes(QStringLiteral("/proc/sys/fs/lease-break-time")));
    if (kernelWait <= 20)
        GTEST_SKIP() << "the kernel waits only " << kernelWait << " s for a lease here";
    ::signal(SIGPIPE, SIG_IGN);
    for (const bool childOpensItAgain : {false, true}) {
        SCOPED_TRACE(childOpensItAgain ? "the child opens it again" : "the child reads the parent's");
        // ThreadSanitizer ends a child of a threaded process that starts a thread.
        if (childOpensItAgain && kThreadSanitizer) {
            std::fprintf(stderr, "skipped under ThreadSanitizer: a forked child that starts a thread\n");
            continue;
        }
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(saved), saved.size());
        }
        RTreeFileIndex index;
        ASSERT_TRUE(loadIndex(index, path));
        const std::string before = answers(index);
        int toChild[2];
        int fromChild[2];
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(fromChild), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Reads again after the writer went ahead; exits 0 when it read the same.
            RTreeFileIndex again;
            const bool loaded = !childOpensItAgain || loadIndex(again, path);
            const char ready = loaded ? 'r' : 'f';
            (void)::write(fromChild[1], &ready, 1);
            ::Vantrel::Testing::ChildTest::readLine(toChild[0]);
            const RTreeFileIndex& read = childOpensItAgain ? again : index;
            ::_exit(loaded && answers(read) == before && read.intact() ? 0 : 1);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        char ready = 0;
        ASSERT_EQ(::read(fromChild[0], &ready, 1), 1);
        EXPECT_EQ(ready, 'r');
        // ": > cache" from another thread, which the kernel holds back until every lease is let go.
        auto writer = std::async(std::launch::async, [&] {
            return ::Vantrel::Testing::changeInPlace(path, saved.size(), true);
        });
        const bool wentAhead = writer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        int status = 0;
        const bool childLived = ::waitpid(child, &status, WNOHANG) == 0;
        EXPECT_TRUE(wentAhead) << "the writer waited for the child's lease";
        EXPECT_TRUE(childLived);
        EXPECT_EQ(writer.get(), "");
        EXPECT_EQ(answers(index), before);
        EXPECT_TRUE(index.intact());
        (void)::write(toChild[1], "go\n", 3);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child read otherwise: " << status;
        ::close(toChild[1]);
        ::close(fromChild[0]);
    }
}

} // namespace
} // namespace Vantrel::Core::Spatial::RTree
