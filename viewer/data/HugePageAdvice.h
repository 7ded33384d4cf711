#pragma once

#include "vantrel.viewer_export.h"

#include <QtGlobal>

namespace Vantrel::Viewer::FeatureSources {

// Asks for large pages over the whole 2 MB pages inside a block that is about
// to be written once, front to back: a table of a million rows then costs a
// few hundred faults instead of tens of thousands. Blocks under 8 MB are left
// alone.
VANTREL_VIEWER_EXPORT void adviseHugePages(void* data, qsizetype bytes);

} // namespace Vantrel::Viewer::FeatureSources
