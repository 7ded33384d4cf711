#pragma once

// Thread helpers of the interop tests: a call made on a worker thread, and a
// window lent to another thread for a while.

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace Vantrel3D::Testing {

// Runs `call` on a new std::thread; returns the message of the
// std::logic_error or std::invalid_argument it threw, or "no exception".
inline std::string messageFromWorkerThread(const std::function<void()>& call)
{
    std::string message = "no exception";
    std::thread worker([&] {
        try {
            call();
        } catch (const std::exception& error) {
            message = error.what();
        }
    });
    worker.join();
    return message;
}

// Moves an object to a running worker QThread for the guard's lifetime and
// takes it back on the application thread afterwards (only the owning thread
// may move an object).
class LentToWorkerThread {
public:
    explicit LentToWorkerThread(QObject& object)
        : m_object(object)
    {
        m_thread.start();
        object.moveToThread(&m_thread);
    }
    ~LentToWorkerThread()
    {
        QThread* home = QCoreApplication::instance()->thread();
        QObject* object = &m_object;
        QMetaObject::invokeMethod(
            object, [object, home] { object->moveToThread(home); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    LentToWorkerThread(const LentToWorkerThread&) = delete;
    LentToWorkerThread& operator=(const LentToWorkerThread&) = delete;

private:
    QObject& m_object;
    QThread m_thread;
};

} // namespace Vantrel3D::Testing
