#pragma once

// Holds every thread of Qt's global pool until released, so that work handed
// to the pool stays queued while a test looks at the state in between.

#include <QSemaphore>
#include <QThreadPool>

class GlobalPoolBlocker {
public:
    GlobalPoolBlocker()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_gate.acquire();
            });
        }
        m_started.acquire(m_threads);
    }
    ~GlobalPoolBlocker() { release(); }

    void release()
    {
        if (!m_released) {
            m_gate.release(m_threads);
            m_released = true;
        }
    }

private:
    int m_threads;
    bool m_released = false;
    QSemaphore m_started;
    QSemaphore m_gate;
};
