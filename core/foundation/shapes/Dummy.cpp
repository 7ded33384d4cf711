#include "vantrel.core_export.h"
VANTREL_CORE_EXPORT int vantrelDummy() { return 1; }
