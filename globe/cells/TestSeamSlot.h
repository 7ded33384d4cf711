#pragma once

// The function a test puts in place of a pool job's built-in step: set on
// the test's thread, read by jobs on pool threads, under its own lock. Empty
// means built-in.

#include <mutex>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

template <typename Function>
class TestSeamSlot {
public:
    void set(Function function)
    {
        const std::lock_guard lock(m_mutex);
        m_function = std::move(function);
    }

    Function get() const
    {
        const std::lock_guard lock(m_mutex);
        return m_function;
    }

private:
    mutable std::mutex m_mutex;
    Function m_function;
};

} // namespace Vantrel3D::GlobeRuntime
