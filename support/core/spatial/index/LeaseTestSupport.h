#pragma once

// Helpers for tests of a reader of a leased file that runs in a child
// process (the test binary again, one disabled test of it), so that the
// test can stop it or change the file under it.

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vantrel::Testing {

// The kernel's lease-break time, shortened for a test and put back; not
// set where the test may not write it (it is root's). The setting is the
// whole machine's, and test programs run side by side: each holds a lock
// file while it has the time shortened, and keeps the time it found in that
// file, so that a second program never takes the first one's short time for
// the machine's own, and a program killed before putting it back leaves the
// real time for the next one to restore.
class LeaseBreakTime {
public:
    explicit LeaseBreakTime(int seconds)
    {
        const QByteArray lockPath = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vantrel-lease-break-time.lock"));
        m_lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0)
            return;
        QFile file(QStringLiteral("/proc/sys/fs/lease-break-time"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray current = file.readAll().trimmed();
        file.close();
        char left[32] = {};
        const ssize_t got = ::pread(m_lock, left, sizeof left - 1, 0);
        m_saved = got > 0 ? QByteArray(left, int(got)).trimmed() : current;
        if (m_saved.isEmpty())
            return;
        if (::ftruncate(m_lock, 0) != 0
            || ::pwrite(m_lock, m_saved.constData(), std::size_t(m_saved.size()), 0) != m_saved.size())
            return;
        m_set = write(QByteArray::number(seconds));
    }
    ~LeaseBreakTime()
    {
        if (m_set && write(m_saved))
            (void)::ftruncate(m_lock, 0);
        if (m_lock >= 0)
            ::close(m_lock); // lets the lock go
    }
    LeaseBreakTime(const LeaseBreakTime&) = delete;
    LeaseBreakTime& operator=(const LeaseBreakTime&) = delete;
    bool isSet() const { return m_set; }
    // Whether a case may run: one whose reader is stopped needs the shortened
    // time (a reader stopped 45 s would slow the suite); it is said when not.
    bool allows(bool stopped, const char* name) const
    {
        if (stopped && !m_set)
            std::fprintf(stderr, "skipped (the lease-break time cannot be set here): %s\n", name);
        return !stopped || m_set;
    }

private:
    static bool write(const QByteArray& value)
    {
        QFile file(QStringLiteral("/proc/sys/fs/lease-break-time"));
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1;
    }
    QByteArray m_saved;
    int m_lock = -1;
    bool m_set = false;
};

// Opens the file for writing, then cuts it to nothing (as ": > x" does) or
// writes zeros over its first `size` bytes in place (as "dd conv=notrunc"
// does). The open waits for any lease, or with `nonBlocking` is made as
// truncate(1) makes it, refused while a lease is held (then `refused` is
// set) and tried again for up to 20 s. Empty, or what failed.
inline std::string changeInPlace(const QString& path, qint64 size, bool cut, bool nonBlocking = false,
                                 bool* refused = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int descriptor = -1;
    while ((descriptor = ::open(name.constData(), flags)) < 0 && nonBlocking && errno == EWOULDBLOCK
           && std::chrono::steady_clock::now() < until) {
        if (refused != nullptr)
            *refused = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (descriptor < 0)
        return std::string("open: ") + std::strerror(errno);
    const std::vector<char> zeros(cut ? 0 : std::size_t(size), 0);
    const bool changed =
        cut ? ::ftruncate(descriptor, 0) == 0 : ::pwrite(descriptor, zeros.data(), zeros.size(), 0) == ssize_t(size);
    ::close(descriptor);
    return changed ? std::string() : std::string("write: ") + std::strerror(errno);
}

// A child running one disabled test of this binary, with `environment`
// ("NAME=value") added, its standard input and output piped to the test.
struct ChildTest {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;

    static ChildTest start(const std::string& disabledTest, const std::vector<std::string>& environment)
    {
        int in[2];
        int out[2];
        ChildTest child;
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return child;
        const std::string filter = "--gtest_filter=" + disabledTest;
        child.pid = ::fork();
        if (child.pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (const std::string& variable : environment)
                ::putenv(const_cast<char*>(variable.c_str()));
            const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        child.toChild = in[1];
        child.fromChild = out[0];
        return child;
    }

    // The child's next word: a line it printed starting with '@' (what
    // GoogleTest prints does not), without it; empty at its end.
    std::string readWord() const
    {
        for (;;) {
            const std::string line = readLine(fromChild);
            if (line.empty() || line.front() == '@')
                return line.empty() ? line : line.substr(1);
        }
    }

    static std::string readLine(int descriptor)
    {
        std::string line;
        char c = 0;
        while (::read(descriptor, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Stopped as Ctrl-Z stops it; false when it did not stop.
    bool stop() const
    {
        int status = 0;
        return ::kill(pid, SIGSTOP) == 0 && ::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    }
    void resume() const { ::kill(pid, SIGCONT); }
    bool say(const std::string& line) const
    {
        const std::string text = line + '\n';
        return ::write(toChild, text.data(), text.size()) == ssize_t(text.size());
    }
    // How it ended ("exited 0", "killed by signal 7"), once it has; the pipes are closed.
    std::string finish() const
    {
        int status = 0;
        const bool ended = ::waitpid(pid, &status, 0) == pid;
        ::close(toChild);
        ::close(fromChild);
        if (!ended)
            return "lost";
        return WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                                 : "killed by signal " + std::to_string(WTERMSIG(status));
    }
};

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One change of a file under a reader: the file's bytes put back to
// `saved`, the child test started (its first word, "ready ...", goes to
// `ready`), stopped when `stopped`, the file changed as changeInPlace does,
// the child resumed and told to go on. Its next word and how it ended:
// "<word>; exited 0" for a reader that lived.
inline std::string replayChange(const QString& path, const QByteArray& saved, const std::string& disabledTest,
                                const std::vector<std::string>& environment, bool cut, bool stopped,
                                std::string& ready, bool nonBlocking = false, bool* refused = nullptr)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(saved) != saved.size())
            return "not put back";
    }
    // A reader that died must fail the case, not end the test at its pipe.
    ::signal(SIGPIPE, SIG_IGN);
    const ChildTest child = ChildTest::start(disabledTest, environment);
    if (child.pid <= 0)
        return "not started";
    ready = child.readWord();
    if (stopped && !child.stop())
        return "not stopped; " + child.finish();
    const std::string changed = changeInPlace(path, saved.size(), cut, nonBlocking, refused);
    if (stopped)
        child.resume();
    child.say("go");
    const std::string word = changed.empty() ? child.readWord() : changed;
    return word + "; " + child.finish();
}

} // namespace Vantrel::Testing
