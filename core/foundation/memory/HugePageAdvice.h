#pragma once

#include "vantrel.core_export.h"

#include <QtGlobal>

namespace Vantrel::Core::Memory {

// Asks for large pages over the whole 2 MB pages inside a block that is about
// to be written once, front to back: a table of a million rows then costs a
// few hundred faults instead of tens of thousands. Blocks under 4 MB are left
// alone (a million pointers, 8,000,000 bytes, is not).
VANTREL_CORE_EXPORT void adviseHugePages(void* data, qsizetype bytes);

} // namespace Vantrel::Core::Memory
