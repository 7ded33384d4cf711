#pragma once

#include "core/layers/symbology/GisColorRamp.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

#include <optional>

namespace Vantrel::Core::Symbology {

// The built-in ramps, found by name ignoring case and white space. The
// table is built on first use and read-only afterwards; ramps handed out
// are copies.
class VANTREL_CORE_EXPORT GisColorRampRegistry {
public:
    static QList<QString> names();
    static QList<GisColorRamp> ramps();
    static std::optional<GisColorRamp> findByName(const QString& name);
    static bool contains(const QString& name);
    // Leaves `ramp` untouched when no ramp matches.
    static bool tryGetRamp(const QString& name, GisColorRamp& ramp);
    // Throws std::invalid_argument when no ramp matches.
    static GisColorRamp ramp(const QString& name);
    static GisColorRamp defaultRamp();

private:
    static QString normalizedName(const QString& name);
};

} // namespace Vantrel::Core::Symbology
