#include "globe/interop/InteropLayers.h"

#include <utility>

namespace Vantrel3D::GlobeRuntime {

InteropLayers::InteropLayers(RuntimeWindow& window, GlobeEventSink sink)
    : window(window), sink(std::move(sink))
{
}

InteropLayers::~InteropLayers() = default;

void InteropLayers::advance() {}

} // namespace Vantrel3D::GlobeRuntime
