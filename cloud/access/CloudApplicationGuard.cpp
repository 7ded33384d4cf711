#include "cloud/access/CloudApplicationGuard.h"

#include <QCoreApplication>
#include <QMutex>

#include <atomic>

namespace Vantrel::Cloud {

namespace {

QMutex& applicationMutex()
{
    static QMutex mutex;
    return mutex;
}

// Odd while a guard's temporary application exists: raised under the mutex just before it is
// created and just after it is deleted. An application seen while the count was odd, or
// while it changed, is not the host's.
std::atomic<quint64> temporaryGeneration{0};

} // namespace

CloudApplicationGuard::CloudApplicationGuard()
{
    const quint64 before = temporaryGeneration.load();
    const bool exists = QCoreApplication::instance() != nullptr;
    if (exists && before % 2 == 0 && temporaryGeneration.load() == before)
        return; // the host's own application
    applicationMutex().lock();
    m_locked = true;
    if (QCoreApplication::instance())
        return;
    ++temporaryGeneration;
    m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
}

CloudApplicationGuard::~CloudApplicationGuard()
{
    if (m_application) {
        m_application.reset();
        ++temporaryGeneration;
    }
    if (m_locked)
        applicationMutex().unlock();
}

} // namespace Vantrel::Cloud
