#pragma once

#include <csignal>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vantrel::Testing {

// Runs a write in a forked child whose file-size limit is limitBytes (SIGXFSZ ignored, so the
// write sees a short count). Returns 0 when the write threw std::runtime_error with the
// expected message (any message when expected is empty), 2 when it did not throw, 3 for another
// message, 4 for another exception, -1 when the child did not exit normally.
inline int runUnderFileSizeLimit(rlim_t limitBytes, const std::function<void()>& write,
                                 const std::string& expected = {})
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code = 2;
        try {
            write();
        } catch (const std::runtime_error& e) {
            code = expected.empty() || expected == e.what() ? 0 : 3;
        } catch (...) {
            code = 4;
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// For writers that report failure by result: 1 when `write` returned true
// under the limit, 0 when it returned false, -1 for a crash or exception.
inline int runBoolUnderFileSizeLimit(rlim_t limitBytes, const std::function<bool()>& write)
{
    const int code = runUnderFileSizeLimit(limitBytes, [&] {
        if (!write())
            throw std::runtime_error("false");
    }, "false");
    return code == 0 ? 0 : code == 2 ? 1 : -1;
}

} // namespace Vantrel::Testing
