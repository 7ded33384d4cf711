#pragma once

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

namespace Vantrel3D::GlobeRuntime {

// The import settings check: the first of thirteen checks that fails sets
// `error` (when given) to its message and returns false. Page offsets and
// sizes must also fit an int.
VANTREL_GLOBE_EXPORT bool validateVectorImportSettings(const QJsonObject& settings, QString* error);

} // namespace Vantrel3D::GlobeRuntime
