#include "viewer3d/viewport/FrameTimeSamples.h"

#include <algorithm>
#include <cmath>

namespace Vantrel3D {

void addTimingSample(FrameTimeSamples& samples, double ms)
{
    if (!std::isfinite(ms) || ms < 0.0)
        return;
    samples.last = ms;
    samples.samples[samples.next] = ms;
    samples.next = (samples.next + 1) % FrameTimeSamples::capacity;
    samples.count = std::min<std::uint64_t>(samples.count + 1, FrameTimeSamples::capacity);
}

void clearTimingSamples(FrameTimeSamples& samples)
{
    samples = FrameTimeSamples{};
}

} // namespace Vantrel3D
