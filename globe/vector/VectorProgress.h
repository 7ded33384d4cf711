#pragma once

#include "vantrel.globe_export.h"

#include <QString>

#include <functional>

namespace Vantrel3D::GlobeRuntime {

// The (text, done, total) progress callback of an import; may be empty.
using VectorProgressFunction = std::function<void(const QString&, int, int)>;

// The text every import, page and presentation step reports when its cancel
// flag stops it.
QString cancelledText();

// Calls `progress` when it is set.
VANTREL_GLOBE_EXPORT void reportProgress(
    const VectorProgressFunction& progress, const QString& text, int value, int total);

} // namespace Vantrel3D::GlobeRuntime
