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

::Vantrel::Testing::ChildTest startReader(const QString& path, bool noQueuedSignals)
{
    std::vector<std::string> environment{std::string(kChildPath) + "=" + QFile::encodeName(path).toStdString()};
    if (noQueuedSignals)
        environment.push_back(std::string(kChildSignals) + "=1");
    return ::Vantrel::Testing::ChildTest::start("LeasedFileMappingChild.DISABLED_Reader", environment);
}

enum class Change { Cut, Zeros };
enum class Writer { Waiting, NonBlockingRetried };

// The file opened for writing as `writer` does, then cut or zeroed in place.
void change(const QString& path, qint64 size, Change what, Writer writer)
{
    const QByteArray name = QFile::encodeName(path);
    int descriptor = -1;
    if (writer == Writer::Waiting) {
        descriptor = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    } else {
        // As truncate(1) opens: refused while the lease is held, granted
        // once the reader let it go.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool refused = false;
        while ((descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0
               && errno == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
            refused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(refused);
    }
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    if (what == Change::Cut) {
        EXPECT_EQ(::ftruncate(descriptor, 0), 0);
    } else {
        const std::vector<char> zeros(std::size_t(size), 0);
        EXPECT_EQ(::pwrite(descriptor, zeros.data(), zeros.size(), 0), ssize_t(size));
    }
    ::close(descriptor);
}

// Cut (": > x") or zeroed in place ("dd conv=notrunc") while the reader
// runs, or while it is stopped for longer than the kernel waits for a lease
// (shortened to a second here), with and without room for the lease's
// queued signal (where there is none, the kernel sends SIGIO): the reader
// lives, and answers as before or knows it cannot.
TEST(LeasedFileMappingTest, AReaderOutlivesAnyChangeOfItsFileAndNeverAnswersOtherwiseUnsaid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("index.rtree"));
    const Testing::ShapeSet set = Testing::randomBoxes(kCount, 11);
    RTreeSpatialIndex tree;
    tree.build(set.pointers);
    tree.save(path, header(kCount), {});
    const QByteArray saved = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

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
    // A reader that died must fail the case, not end the test at its pipe.
    ::signal(SIGPIPE, SIG_IGN);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.stopped && !breakTime.isSet()) {
            std::fprintf(stderr, "skipped (the lease-break time cannot be set here): %s\n", test.name);
            continue;
        }
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(saved), saved.size());
        }
        const ::Vantrel::Testing::ChildTest reader = startReader(path, test.noQueuedSignals);
        ASSERT_GT(reader.pid, 0);
        EXPECT_EQ(reader.readWord(), "ready");
        if (test.stopped) {
            ::kill(reader.pid, SIGSTOP);
            int status = 0;
            ASSERT_EQ(::waitpid(reader.pid, &status, WUNTRACED), reader.pid);
            ASSERT_TRUE(WIFSTOPPED(status));
        }
        change(path, saved.size(), test.change, test.writer);
        if (test.stopped)
            ::kill(reader.pid, SIGCONT);
        EXPECT_EQ(::write(reader.toChild, "go\n", 3), 3);
        EXPECT_EQ(reader.readWord(), test.expected);
        int status = 0;
        ASSERT_EQ(::waitpid(reader.pid, &status, 0), reader.pid);
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        reader.closePipes();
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
    const QString path = QDir(dir.path()).filePath(QStringLiteral("index.rtree"));
    const Testing::ShapeSet set = Testing::randomBoxes(kCount, 11);
    RTreeSpatialIndex tree;
    tree.build(set.pointers);
    tree.save(path, header(kCount), {});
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
