#pragma once

#include <QString>

namespace Vantrel::Viewer::Rendering {

// One "viewer.render.worker" event on the core log (action, worker index or
// -1, backend name or "<none>", detail); returns at once unless the log is in
// verbose mode. Any thread.
void writeRenderWorkerLog(const QString& action, int worker, const QString& backend, const QString& detail);

} // namespace Vantrel::Viewer::Rendering
