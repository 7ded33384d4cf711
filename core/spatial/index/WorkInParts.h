#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

namespace Vantrel::Core::Spatial {

// How many parts `count` items make: parts of at least `minPerPart` items,
// at most `maxParts` of them, and always one.
inline qint64 partCountOf(qint64 count, qint64 minPerPart, qint64 maxParts)
{
    return std::clamp<qint64>(minPerPart > 0 ? count / minPerPart : 1, 1, std::max<qint64>(maxParts, 1));
}

// `work` on a thread of its own, or left to the caller when none can start.
template <class Work>
auto launchedOrDeferred(Work work)
{
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

// Waits for `part` unless it was left to this thread: a part never run is
// not run just to be dropped.
template <class Result>
void waitUnlessDeferred(std::future<Result>& part)
{
    if (part.valid() && part.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        part.wait();
}

// Runs `work(part, first, last)` over `parts` runs of [0, count) in turn,
// the first on the caller's thread and each other on a thread of its own;
// returns once all have. The last run takes what the division leaves.
template <class Work>
void runInParts(qint64 count, qint64 parts, const Work& work)
{
    parts = std::clamp<qint64>(parts, 1, std::max<qint64>(count, 1));
    const qint64 step = count / parts;
    std::vector<std::future<void>> others;
    others.reserve(std::size_t(parts - 1));
    for (qint64 part = 1; part < parts; ++part) {
        const qint64 first = part * step;
        const qint64 last = part + 1 < parts ? first + step : count;
        others.push_back(launchedOrDeferred([&work, part, first, last] { work(part, first, last); }));
    }
    // A throw on this thread still waits for the others: they use the caller's data.
    struct Join {
        std::vector<std::future<void>>& parts;
        ~Join()
        {
            for (std::future<void>& part : parts)
                waitUnlessDeferred(part);
        }
    } join{others};
    work(0, 0, parts > 1 ? step : count);
    for (std::future<void>& part : others)
        part.get();
}

} // namespace Vantrel::Core::Spatial
