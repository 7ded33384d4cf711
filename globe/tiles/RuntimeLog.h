#pragma once

// The runtime globe's log: every line of the renderer and of the HTTP tile
// sources goes through runtimeLog. A host may install a sink once, before it
// creates globes; without one the lines go to Qt's information log under the
// category "vantrel.globe.runtime", which is quiet unless
// VANTREL_GLOBE_VERBOSE=1 or a Qt logging rule enables its info level.
// Failures the host must hear of go through runtimeWarning, to the sink or as
// warnings of the same category, which are on by default. GUI thread only:
// the sink is not guarded.

#include "vantrel.globe_export.h"

#include <QString>

#include <functional>

namespace Vantrel3D::GlobeRuntime {

VANTREL_GLOBE_EXPORT void runtimeLog(const QString& line);
VANTREL_GLOBE_EXPORT void runtimeWarning(const QString& line);

// An empty function removes the sink, so that lines go to Qt's log again.
VANTREL_GLOBE_EXPORT void setRuntimeLogSink(std::function<void(const QString&)> sink);

} // namespace Vantrel3D::GlobeRuntime
