#pragma once

#include "vantrel.globe_export.h"

#include <functional>

namespace Vantrel3D::GlobeRuntime::VectorImportTestHooks {

// Called by importVector right before it makes a new source session, so that
// tests can fail that step. Empty in normal use; set only while no import runs.
VANTREL_GLOBE_EXPORT extern std::function<void()> beforeNewSession;

} // namespace Vantrel3D::GlobeRuntime::VectorImportTestHooks
