#include "globe/interop/InteropAnalysis.h"

#include <utility>

namespace Vantrel3D::GlobeRuntime {

InteropAnalysis::InteropAnalysis(RuntimeWindow& window, GlobeEventSink sink)
    : window(window), sink(std::move(sink))
{
}

InteropAnalysis::~InteropAnalysis() = default;

void InteropAnalysis::advance() {}

} // namespace Vantrel3D::GlobeRuntime
