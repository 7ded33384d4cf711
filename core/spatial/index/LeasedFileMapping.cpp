#include "core/spatial/index/LeasedFileMapping.h"

#include "core/foundation/memory/HugePageAdvice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Core::Spatial::RTree {

namespace {

std::size_t pageRounded(qint64 size)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (std::size_t(size) + page - 1) / page * page;
}

// One thread for the process, waiting for the notices of the leases it was
// named for. It blocks their signal, and only it is named, so the signal is
// never delivered to a handler of the host's.
class LeaseWatcher {
public:
    struct Held {
        unsigned char* data = nullptr;
        std::size_t length = 0;
        int descriptor = -1; // -1 once the bytes are a copy of their own
    };

    // Null when no thread could start.
    static LeaseWatcher* instance()
    {
        static LeaseWatcher* const watcher = [] {
            auto* made = new LeaseWatcher;
            if (!made->start()) {
                delete made;
                return static_cast<LeaseWatcher*>(nullptr);
            }
            return made; // lives as long as the process: its thread never ends
        }();
        return watcher;
    }

    int signal() const { return m_signal; }
    pid_t thread() const { return m_thread; }

    std::mutex lock;
    std::vector<Held> held;

private:
    bool start()
    {
        m_signal = SIGRTMAX - 5;
        std::promise<pid_t> ready;
        std::future<pid_t> started = ready.get_future();
        try {
            std::thread([this, &ready] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, m_signal);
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

    [[noreturn]] void run(const sigset_t& set)
    {
        for (;;) {
            siginfo_t info {};
            if (::sigwaitinfo(&set, &info) != m_signal)
                continue;
            std::lock_guard<std::mutex> guard(lock);
            for (Held& entry : held) {
                if (entry.descriptor >= 0 && entry.descriptor == info.si_fd)
                    detach(entry);
            }
        }
    }

    // The file is about to change and waits for the lease: its bytes are
    // still those mapped. The copy takes the mapping's place in one step.
    static void detach(Held& entry)
    {
        void* copy = ::mmap(nullptr, entry.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy != MAP_FAILED) {
            Memory::adviseHugePages(copy, qsizetype(entry.length));
            std::memcpy(copy, entry.data, entry.length);
            ::mprotect(copy, entry.length, PROT_READ);
            if (::mremap(copy, entry.length, entry.length, MREMAP_MAYMOVE | MREMAP_FIXED, entry.data) == MAP_FAILED)
                ::munmap(copy, entry.length);
        }
        ::fcntl(entry.descriptor, F_SETLEASE, F_UNLCK);
        ::close(entry.descriptor);
        entry.descriptor = -1;
    }

    int m_signal = 0;
    pid_t m_thread = 0;
};

} // namespace

std::unique_ptr<LeasedFileMapping> LeasedFileMapping::map(int descriptor, qint64 size)
{
    LeaseWatcher* watcher = size > 0 ? LeaseWatcher::instance() : nullptr;
    if (watcher == nullptr)
        return nullptr;
    // A descriptor of its own: the lease lives as long as the mapping.
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    const f_owner_ex owner{F_OWNER_TID, watcher->thread()};
    std::unique_ptr<LeasedFileMapping> mapping;
    {
        // The watcher finds the mapping as soon as the lease can break.
        std::lock_guard<std::mutex> guard(watcher->lock);
        struct stat status {};
        if (::fcntl(own, F_SETSIG, watcher->signal()) == 0 && ::fcntl(own, F_SETOWN_EX, &owner) == 0
            && ::fcntl(own, F_SETLEASE, F_RDLCK) == 0) {
            // Cut before the lease was had: not mapped, the caller reads what is left.
            const std::size_t length = pageRounded(size);
            void* mapped = ::fstat(own, &status) == 0 && qint64(status.st_size) >= size
                ? ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, own, 0)
                : MAP_FAILED;
            if (mapped != MAP_FAILED) {
                mapping.reset(new LeasedFileMapping);
                mapping->m_data = static_cast<unsigned char*>(mapped);
                watcher->held.push_back(LeaseWatcher::Held{mapping->m_data, length, own});
                return mapping;
            }
            ::fcntl(own, F_SETLEASE, F_UNLCK);
        }
    }
    ::close(own);
    return nullptr;
}

LeasedFileMapping::~LeasedFileMapping()
{
    LeaseWatcher* watcher = LeaseWatcher::instance();
    std::lock_guard<std::mutex> guard(watcher->lock);
    auto entry = std::find_if(watcher->held.begin(), watcher->held.end(),
                              [this](const LeaseWatcher::Held& held) { return held.data == m_data; });
    if (entry == watcher->held.end())
        return;
    ::munmap(entry->data, entry->length);
    if (entry->descriptor >= 0) {
        ::fcntl(entry->descriptor, F_SETLEASE, F_UNLCK);
        ::close(entry->descriptor);
    }
    watcher->held.erase(entry);
}

} // namespace Vantrel::Core::Spatial::RTree
