#include "viewer3d/imagery/ExclusiveStageTimer.h"

#include <chrono>

namespace Vantrel3D {

ExclusiveStageTimer::ExclusiveStageTimer(std::uint64_t& field, std::uint64_t* nestedA, std::uint64_t* nestedB,
                                         Clock clock)
    : m_field(field),
      m_nestedA(nestedA),
      m_nestedB(nestedB),
      m_nestedAStart(nestedA ? *nestedA : 0),
      m_nestedBStart(nestedB ? *nestedB : 0),
      m_clock(clock ? std::move(clock) : Clock(&ExclusiveStageTimer::steadyNanoseconds)),
      m_start(m_clock())
{
}

ExclusiveStageTimer::~ExclusiveStageTimer()
{
    const std::uint64_t now = m_clock();
    const std::uint64_t elapsed = now > m_start ? now - m_start : 0;
    // Unsigned growth: a nested field that somebody reset counts as no growth.
    std::uint64_t nested = 0;
    if (m_nestedA && *m_nestedA > m_nestedAStart)
        nested += *m_nestedA - m_nestedAStart;
    if (m_nestedB && *m_nestedB > m_nestedBStart)
        nested += *m_nestedB - m_nestedBStart;
    if (elapsed > nested)
        m_field += elapsed - nested;
}

std::uint64_t ExclusiveStageTimer::steadyNanoseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace Vantrel3D
