#pragma once

#include "vantrel.viewer_export.h"

#include <QString>
#include <QtGlobal>

namespace Vantrel::Viewer::Rendering {

// Appends one line to "osm_render_diag.tsv" in the application directory (the
// current directory without a Qt application object), with a header when the
// file is empty. Not gated by the log mode; a file that cannot be opened loses
// the line. Safe from any thread: one process-wide mutex serialises the lines.
VANTREL_VIEWER_EXPORT void writeOsmRenderDiagnostic(const QString& event, int generation, const QString& layer,
                                                    const QString& path, const QString& details, qint64 elapsedMs);

} // namespace Vantrel::Viewer::Rendering
