#pragma once

#include <memory>

class QCoreApplication;

namespace Vantrel::Cloud {

// Makes sure a Qt core application exists for one network call of the C functions. Without
// a host application it creates a temporary one under a process-wide mutex held for the
// whole call. An application made by another thread's guard is told apart from the host's,
// so this call waits for that guard instead of using an application about to be deleted.
class CloudApplicationGuard
{
public:
    CloudApplicationGuard();
    ~CloudApplicationGuard();
    CloudApplicationGuard(const CloudApplicationGuard&) = delete;
    CloudApplicationGuard& operator=(const CloudApplicationGuard&) = delete;

private:
    int m_argc = 1;
    char m_programName[14] = "Vantrel.Cloud";
    char* m_argv[2] = {m_programName, nullptr};
    bool m_locked = false;
    std::unique_ptr<QCoreApplication> m_application;
};

} // namespace Vantrel::Cloud
