#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Adds the time of a stage, less what the nested stages added to their own
// fields meanwhile, to its field when it goes out of scope. Fields are
// nanosecond counters owned by the thread running the stage.
class VANTREL_VIEWER3D_EXPORT ExclusiveStageTimer {
public:
    using Clock = std::function<std::uint64_t()>;

    // An empty clock uses the steady clock in nanoseconds.
    explicit ExclusiveStageTimer(std::uint64_t& field, std::uint64_t* nestedA = nullptr,
                                 std::uint64_t* nestedB = nullptr, Clock clock = {});
    ~ExclusiveStageTimer();

    ExclusiveStageTimer(const ExclusiveStageTimer&) = delete;
    ExclusiveStageTimer& operator=(const ExclusiveStageTimer&) = delete;

    static std::uint64_t steadyNanoseconds();

private:
    std::uint64_t& m_field;
    std::uint64_t* m_nestedA;
    std::uint64_t* m_nestedB;
    std::uint64_t m_nestedAStart;
    std::uint64_t m_nestedBStart;
    Clock m_clock;
    std::uint64_t m_start;
};

} // namespace Vantrel3D
