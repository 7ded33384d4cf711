#include "core/spatial/index/LeasedFileMapping.h"

#include "core/foundation/memory/HugePageAdvice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace Vantrel::Core::Spatial::RTree {

// One mapping's place in a list that the SIGBUS handler walks without a
// lock: entries are never freed, only reused.
struct LeasedFileMapping::Entry {
    enum State : int { Free, Leased, Copied, Lost };
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> length{0};
    std::atomic<int> state{Free};
    std::string lockKey; // "major:minor:inode" as /proc/locks names the file
    Entry* next = nullptr;
};

namespace {

using Entry = LeasedFileMapping::Entry;

std::size_t pageRounded(qint64 size)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (std::size_t(size) + page - 1) / page * page;
}

qint64 nowNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string readWholeFile(const char* path, bool& ok)
{
    std::string text;
    ok = false;
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (got == 0) {
            ok = true;
            break;
        }
        text.append(buffer, std::size_t(got));
    }
    ::close(descriptor);
    return text;
}

// How long the kernel holds a writer back for a lease, in nanoseconds; -1
// when it cannot be read.
qint64 leaseBreakNanoseconds()
{
    bool ok = false;
    const std::string text = readWholeFile("/proc/sys/fs/lease-break-time", ok);
    char* end = nullptr;
    const long seconds = ok ? std::strtol(text.c_str(), &end, 10) : -1;
    return ok && end != text.c_str() && seconds >= 0 ? qint64(seconds) * 1000000000 : -1;
}

// The read leases this process holds, by file, and whether a writer waits
// for each; false when they cannot be listed.
bool ourLeases(std::map<std::string, bool>& leases)
{
    leases.clear();
    bool ok = false;
    const std::string text = readWholeFile("/proc/locks", ok);
    if (!ok)
        return false;
    const std::string pid = std::to_string(::getpid());
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        // "1: LEASE  ACTIVE    READ  4242 fe:00:1234 0 EOF"; a writer
        // waiting for it is a line of its own ("1: -> LEASE  BREAKER ...").
        std::vector<std::string> words;
        for (std::size_t at = lineStart; at < lineEnd;) {
            while (at < lineEnd && text[at] == ' ')
                ++at;
            const std::size_t wordEnd = std::min(text.find(' ', at), lineEnd);
            if (wordEnd > at)
                words.emplace_back(text, at, wordEnd - at);
            at = wordEnd;
        }
        lineStart = lineEnd + 1;
        if (words.size() >= 6 && words[1] == "LEASE" && words[2] != "BREAKER" && words[4] == pid) {
            bool& breaking = leases[words[5]];
            breaking = breaking || words[2] == "BREAKING";
        }
    }
    return true;
}

// The name /proc/locks gives the file with `status`. Reading that list
// costs the kernel a grace period of its own (tens of milliseconds), so it
// is read only when a lease's notice comes.
std::string lockKeyOf(const struct stat& status)
{
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    return key;
}

// This process's lease of the file named `key` in `leases`: some file
// systems report another device than their locks name, and then the inode
// alone decides, when it does so unambiguously.
std::map<std::string, bool>::const_iterator leaseOf(const std::map<std::string, bool>& leases, const std::string& key)
{
    const auto exact = leases.find(key);
    if (exact != leases.end())
        return exact;
    const std::string inode = key.substr(key.rfind(':'));
    auto found = leases.end();
    for (auto lease = leases.begin(); lease != leases.end(); ++lease) {
        const std::string& name = lease->first;
        if (name.size() > inode.size() && name.compare(name.size() - inode.size(), inode.size(), inode) == 0) {
            if (found != leases.end())
                return leases.end();
            found = lease;
        }
    }
    return found;
}

std::atomic<Entry*> g_entries{nullptr};
// Entries' keys, their mapping and their copy.
std::mutex g_lock;
struct sigaction g_previousBus {};
bool g_busAnswered = false; // onBusError is installed; a forked child keeps it

// A read of a leased page the file lost while the process could not let the
// lease go: the mapping becomes zeros, the reader finishes, and its check
// of intact() fails. Any other fault goes where it went before.
void onBusError(int number, siginfo_t* info, void* context)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Entry* entry = g_entries.load(std::memory_order_acquire); entry != nullptr; entry = entry->next) {
        const std::uintptr_t begin = entry->begin.load(std::memory_order_acquire);
        const std::size_t length = entry->length.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= begin + length)
            continue;
        // The copy took the mapping's place meanwhile: the read is tried again there.
        if (entry->state.load(std::memory_order_acquire) == Entry::Copied)
            return;
        entry->state.store(Entry::Lost, std::memory_order_release);
        ::mmap(reinterpret_cast<void*>(begin), length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        return;
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(number, info, context);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(number);
        return;
    }
    // The default action: a fault happens again as the handler returns.
    ::signal(number, SIG_DFL);
    if (info->si_code <= 0)
        ::raise(number);
}

// One thread for the process, waiting for the notices of the leases it was
// named for. It blocks their signals, and only it is named, so neither is
// ever delivered to a handler of the host's, nor takes its default action.
// It also answers readers that ask whether the process ran all along.
class LeaseWatcher {
public:
    // This process's watcher, started when first asked for; null when no
    // thread could start or the kernel's lease-break time cannot be read.
    static LeaseWatcher* instance()
    {
        LeaseWatcher* watcher = s_current.load(std::memory_order_acquire);
        if (watcher != nullptr || s_failed.load(std::memory_order_acquire))
            return watcher;
        std::lock_guard<std::mutex> guard(s_startLock);
        watcher = s_current.load(std::memory_order_acquire);
        if (watcher != nullptr || s_failed.load())
            return watcher;
        static std::once_flag forkHandlers;
        std::call_once(forkHandlers, [] { ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
        watcher = new LeaseWatcher;
        if (!watcher->start()) {
            delete watcher;
            s_failed.store(true);
            return nullptr;
        }
        // Lives as long as the process: its thread never ends.
        s_current.store(watcher, std::memory_order_release);
        return watcher;
    }

    int signal() const { return m_signal; }
    pid_t thread() const { return m_thread; }

    // A free entry in the list; under g_lock.
    Entry* entry()
    {
        for (Entry* entry = g_entries.load(std::memory_order_relaxed); entry != nullptr; entry = entry->next) {
            if (entry->state.load(std::memory_order_relaxed) == Entry::Free)
                return entry;
        }
        auto* made = new Entry;
        made->next = g_entries.load(std::memory_order_relaxed);
        g_entries.store(made, std::memory_order_release);
        return made;
    }

    // Whether bytes of a leased entry read before `readBefore` were the
    // file's: the thread handled every notice queued before its last
    // round, and a writer goes ahead at the earliest a lease-break time
    // after its notice.
    bool confirms(const Entry& entry, qint64 readBefore)
    {
        const int state = entry.state.load(std::memory_order_acquire);
        if (state != Entry::Leased)
            return state == Entry::Copied;
        if (!caughtUp(readBefore))
            return false;
        const int now = entry.state.load(std::memory_order_acquire);
        return now == Entry::Leased || now == Entry::Copied;
    }

private:
    // Whether every entry's state holds for bytes read before `at`: the
    // thread handled every notice queued before its last round, and a
    // writer goes ahead at the earliest a lease-break time after its
    // notice. The process may have been stopped for longer: then a round
    // now handles any notice it missed meanwhile.
    bool caughtUp(qint64 at)
    {
        return at - m_round.load(std::memory_order_acquire) < m_breakNanoseconds.load() / 2 || awaitRound(at);
    }

    // A lease belongs to the open file, which a forked child shares while
    // it maps the file: the kernel would hold every writer back until the
    // child exits or the lease-break time ends, since the child has no
    // thread to let the lease go. So the child is given copies of what the
    // process maps leased, as a writer's notice would give them, and starts
    // a watcher of its own for the files it maps itself.
    static void beforeFork()
    {
        LeaseWatcher* watcher = s_current.load(std::memory_order_acquire);
        if (watcher != nullptr)
            watcher->caughtUp(nowNanoseconds());
        s_startLock.lock();
        g_lock.lock();
    }

    static void afterForkInParent()
    {
        g_lock.unlock();
        s_startLock.unlock();
    }

    // One thread runs here, and nothing of the parent's watcher.
    static void afterForkInChild()
    {
        for (Entry* entry = g_entries.load(std::memory_order_relaxed); entry != nullptr; entry = entry->next) {
            if (entry->state.load(std::memory_order_relaxed) != Entry::Leased)
                continue;
            void* copy = copyOf(*entry);
            int leased = Entry::Leased;
            entry->state.compare_exchange_strong(leased, copy != nullptr ? Entry::Copied : Entry::Lost);
            settle(*entry, copy);
        }
        s_current.store(nullptr, std::memory_order_release);
        s_failed.store(false);
        g_lock.unlock();
        s_startLock.unlock();
    }

    bool start()
    {
        m_signal = SIGRTMAX - 5;
        const qint64 breakTime = leaseBreakNanoseconds();
        if (breakTime < 0)
            return false;
        m_breakNanoseconds.store(breakTime);
        m_round.store(nowNanoseconds());
        struct sigaction bus {};
        bus.sa_sigaction = onBusError;
        bus.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&bus.sa_mask);
        if (!g_busAnswered && ::sigaction(SIGBUS, &bus, &g_previousBus) != 0)
            return false;
        g_busAnswered = true;
        std::promise<pid_t> ready;
        std::future<pid_t> started = ready.get_future();
        try {
            std::thread([this, &ready] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, m_signal);
                // Where the kernel cannot queue the lease's signal it sends SIGIO.
                sigaddset(&set, SIGIO);
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
                ready.set_value(::gettid());
                run(set);
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        m_thread = started.get();
        return true;
    }

    // Whether a signal may be a lease's notice: the thread's own asks for a
    // round are the real-time signal queued by this process. SIGIO always
    // may be, as the kernel's SIGIO merges with one pending already.
    bool isNotice(const siginfo_t& info) const
    {
        return info.si_signo == SIGIO || info.si_code != SI_QUEUE || info.si_pid != ::getpid();
    }

    // Asks the thread for a round begun after `after`; false when none
    // came in a long while.
    bool awaitRound(qint64 after)
    {
        std::unique_lock<std::mutex> guard(m_roundLock);
        if (m_round.load() > after)
            return true;
        siginfo_t ask {};
        ask.si_signo = m_signal;
        ask.si_code = SI_QUEUE;
        ask.si_pid = ::getpid();
        ask.si_uid = ::getuid();
        // Where no real-time signal can be queued, SIGIO is, at the cost of a look at the leases.
        if (::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), m_thread, m_signal, &ask) != 0)
            ::syscall(SYS_tgkill, ::getpid(), m_thread, SIGIO);
        return m_roundDone.wait_for(guard, std::chrono::seconds(30), [&] { return m_round.load() > after; });
    }

    [[noreturn]] void run(const sigset_t& set)
    {
        for (;;) {
            siginfo_t info {};
            if (::sigwaitinfo(&set, &info) > 0)
                round(set, info);
        }
    }

    // Every notice queued so far, whichever file it names (SIGIO names
    // none): each mapping whose file a writer waits for, or whose lease
    // the kernel took back, is copied.
    void round(const sigset_t& set, const siginfo_t& first)
    {
        qint64 began = 0;
        bool noticed = isNotice(first);
        for (;;) {
            began = nowNanoseconds();
            const timespec none {};
            siginfo_t info {};
            const int got = ::sigtimedwait(&set, &info, &none);
            if (got < 0 && errno != EINTR)
                break;
            noticed = noticed || (got > 0 && isNotice(info));
        }
        const qint64 breakTime = leaseBreakNanoseconds();
        if (breakTime >= 0)
            m_breakNanoseconds.store(breakTime);
        if (noticed) {
            std::lock_guard<std::mutex> guard(g_lock);
            std::map<std::string, bool> before;
            const bool listed = ourLeases(before);
            struct Copy {
                Entry* entry;
                void* bytes;
                bool held;
            };
            std::vector<Copy> copies;
            for (Entry* entry = g_entries.load(std::memory_order_relaxed); entry != nullptr; entry = entry->next) {
                if (entry->state.load(std::memory_order_relaxed) != Entry::Leased)
                    continue;
                const auto lease = leaseOf(before, entry->lockKey);
                const bool held = listed && lease != before.end();
                if (held && !lease->second)
                    continue;
                copies.push_back(Copy{entry, copyOf(*entry), held});
            }
            std::map<std::string, bool> after;
            const bool listedAfter = !copies.empty() && ourLeases(after);
            for (const Copy& copy : copies) {
                // Still listed after the copy: the writer waited all along.
                const bool whole = copy.held && copy.bytes != nullptr && listedAfter
                    && leaseOf(after, copy.entry->lockKey) != after.end();
                int leased = Entry::Leased;
                copy.entry->state.compare_exchange_strong(leased, whole ? Entry::Copied : Entry::Lost);
                settle(*copy.entry, copy.bytes);
            }
        }
        {
            std::lock_guard<std::mutex> guard(m_roundLock);
            m_round.store(began, std::memory_order_release);
        }
        m_roundDone.notify_all();
    }

    // The mapped bytes in memory of their own; null when none could be had.
    static void* copyOf(const Entry& entry)
    {
        const std::size_t length = entry.length.load();
        void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy == MAP_FAILED)
            return nullptr;
        Memory::adviseHugePages(copy, qsizetype(length));
        // Pages the file lost read as zeros (onBusError), and the entry is lost.
        std::memcpy(copy, reinterpret_cast<const void*>(entry.begin.load()), length);
        ::mprotect(copy, length, PROT_READ);
        return copy;
    }

    // The copy, or zeros, takes the mapping's place in one step, which lets
    // the file and its lease go.
    static void settle(Entry& entry, void* copy)
    {
        void* at = reinterpret_cast<void*>(entry.begin.load());
        const std::size_t length = entry.length.load();
        if (copy != nullptr && ::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, at) != MAP_FAILED)
            return;
        if (copy != nullptr)
            ::munmap(copy, length);
        entry.state.store(Entry::Lost, std::memory_order_release);
        ::mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    }

    static inline std::atomic<LeaseWatcher*> s_current{nullptr};
    static inline std::atomic<bool> s_failed{false};
    static inline std::mutex s_startLock;

    int m_signal = 0;
    pid_t m_thread = 0;
    std::atomic<qint64> m_breakNanoseconds{0};
    // When the last round began: every notice queued before was handled.
    std::atomic<qint64> m_round{0};
    std::mutex m_roundLock;
    std::condition_variable m_roundDone;
};

} // namespace

std::unique_ptr<LeasedFileMapping> LeasedFileMapping::map(int descriptor, qint64 size)
{
    LeaseWatcher* watcher = size > 0 ? LeaseWatcher::instance() : nullptr;
    if (watcher == nullptr)
        return nullptr;
    // The lease belongs to the open file, which the mapping keeps open once
    // the caller closes its descriptor: no descriptor is held for it.
    const f_owner_ex owner{F_OWNER_TID, watcher->thread()};
    // The watcher finds the mapping as soon as the lease can break.
    std::lock_guard<std::mutex> guard(g_lock);
    if (::fcntl(descriptor, F_SETSIG, watcher->signal()) != 0 || ::fcntl(descriptor, F_SETOWN_EX, &owner) != 0
        || ::fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0)
        return nullptr;
    struct stat status {};
    const std::size_t length = pageRounded(size);
    // Cut before the lease was had: not mapped, the caller reads what is left.
    const std::string key =
        ::fstat(descriptor, &status) == 0 && qint64(status.st_size) >= size ? lockKeyOf(status) : std::string();
    void* mapped = key.empty() ? MAP_FAILED : ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED) {
        ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
        return nullptr;
    }
    std::unique_ptr<LeasedFileMapping> mapping(new LeasedFileMapping);
    mapping->m_data = static_cast<unsigned char*>(mapped);
    Entry* entry = watcher->entry();
    entry->lockKey = key;
    entry->length.store(length, std::memory_order_release);
    entry->begin.store(reinterpret_cast<std::uintptr_t>(mapped), std::memory_order_release);
    entry->state.store(Entry::Leased, std::memory_order_release);
    mapping->m_entry = entry;
    return mapping;
}

LeasedFileMapping::~LeasedFileMapping()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // The last reference to the open file goes with the mapping, and the lease with it.
    ::munmap(m_data, m_entry->length.load());
    m_entry->begin.store(0, std::memory_order_release);
    m_entry->state.store(Entry::Free, std::memory_order_release);
}

bool LeasedFileMapping::intact() const
{
    const int state = m_entry->state.load(std::memory_order_acquire);
    // A mapping still leased in this process has its watcher.
    if (state != Entry::Leased)
        return state == Entry::Copied;
    return LeaseWatcher::instance()->confirms(*m_entry, nowNanoseconds());
}

} // namespace Vantrel::Core::Spatial::RTree
