#pragma once

// The key a record goes by in parts, polygons and attribute rows.

#include "vantrel.globe_export.h"

#include <QString>

namespace Vantrel3D::GlobeRuntime {

// The record id in decimal, as QString::number writes it, in a string of
// exactly that length.
VANTREL_GLOBE_EXPORT QString vectorRecordKey(int recordId);

} // namespace Vantrel3D::GlobeRuntime
