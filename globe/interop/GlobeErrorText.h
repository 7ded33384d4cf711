#pragma once

// Which change of a globe's joined error text becomes an "error" event.

#include "vantrel.globe_export.h"

#include <QString>

#include <optional>

namespace Vantrel3D::GlobeRuntime::Interop {

// Stores `current` in `lastText` when it differs and returns its trimmed form
// when that is not empty; a text going back to empty is stored silently.
VANTREL_GLOBE_EXPORT std::optional<QString> changedErrorMessage(QString& lastText, const QString& current);

} // namespace Vantrel3D::GlobeRuntime::Interop
