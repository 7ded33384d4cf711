// What a leased index file guarantees its reader whatever another program
// does to the file: no signal kills the reader, and no answer changes
// unsaid. The reader runs in a child process (this binary again), so that
// it can be stopped, and can be given no room for queued signals.
#include "core/spatial/index/RTreeFileIndex.h"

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

std::string readLine(int descriptor)
{
    std::string line;
    char c = 0;
    while (::read(descriptor, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// The reader's next word, past what GoogleTest prints: its lines start with '@'.
std::string readWord(int descriptor)
{
    for (;;) {
        const std::string line = readLine(descriptor);
        if (line.empty() || line.front() == '@')
            return line.empty() ? line : line.substr(1);
    }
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
    readLine(STDIN_FILENO);
    const std::string after = answers(index);
    std::printf("@%s\n", !index.intact() ? "failed" : after == before ? "same" : "changed");
    std::fflush(stdout);
}

// The kernel's lease-break time, shortened for the test and put back.
class LeaseBreakTime {
public:
    explicit LeaseBreakTime(int seconds)
    {
        QFile file(QStringLiteral("/proc/sys/fs/lease-break-time"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        m_saved = file.readAll().trimmed();
        file.close();
        m_set = !m_saved.isEmpty() && write(QByteArray::number(seconds));
    }
    ~LeaseBreakTime()
    {
        if (m_set)
            write(m_saved);
    }
    bool isSet() const { return m_set; }

private:
    static bool write(const QByteArray& value)
    {
        QFile file(QStringLiteral("/proc/sys/fs/lease-break-time"));
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1;
    }
    QByteArray m_saved;
    bool m_set = false;
};

struct Reader {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

Reader startReader(const QString& path, bool noQueuedSignals)
{
    int in[2];
    int out[2];
    Reader reader;
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return reader;
    const QByteArray file = QFile::encodeName(path);
    reader.pid = ::fork();
    if (reader.pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::setenv(kChildPath, file.constData(), 1);
        if (noQueuedSignals)
            ::setenv(kChildSignals, "1", 1);
        char filter[] = "--gtest_filter=LeasedFileMappingChild.DISABLED_Reader";
        char disabled[] = "--gtest_also_run_disabled_tests";
        char quiet[] = "--gtest_brief=1";
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter, disabled, quiet, nullptr};
        ::execv(self, argv);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    reader.toChild = in[1];
    reader.fromChild = out[0];
    return reader;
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
    const LeaseBreakTime breakTime(1);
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
        const Reader reader = startReader(path, test.noQueuedSignals);
        ASSERT_GT(reader.pid, 0);
        EXPECT_EQ(readWord(reader.fromChild), "ready");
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
        EXPECT_EQ(readWord(reader.fromChild), test.expected);
        int status = 0;
        ASSERT_EQ(::waitpid(reader.pid, &status, 0), reader.pid);
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        ::close(reader.toChild);
        ::close(reader.fromChild);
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
