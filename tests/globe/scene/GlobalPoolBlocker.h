#pragma once

// Holds every thread of Qt's global pool until released, so that work handed
// to the pool stays queued while a test looks at the state in between.

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

class GlobalPoolBlocker {
public:
    GlobalPoolBlocker()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
        , m_gates(std::make_shared<Gates>())
    {
        for (int i = 0; i < m_threads; ++i) {
            // Each task holds the semaphores: a woken thread may still be inside
            // acquire() when the blocker is gone.
            QThreadPool::globalInstance()->start([gates = m_gates] {
                gates->started.release();
                gates->gate.acquire();
            });
        }
        m_gates->started.acquire(m_threads);
    }
    ~GlobalPoolBlocker() { release(); }

    void release()
    {
        if (!m_released) {
            m_gates->gate.release(m_threads);
            m_released = true;
        }
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore gate;
    };

    int m_threads;
    bool m_released = false;
    std::shared_ptr<Gates> m_gates;
};
