#pragma once

// Checks of a scene layer's settings object before any file is touched. Pure
// functions: they open nothing and never throw; a refusal is false plus one
// fixed sentence.

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

namespace Vantrel3D::GlobeRuntime {

// True and `error` cleared for acceptable settings; otherwise false with the
// message of the first rule that fails.
VANTREL_GLOBE_EXPORT bool validateSceneLayerState(const QJsonObject& settings, QString& error);

// The "buildingColors" object: empty, or a mode, a fallback colour and, for
// categorized and graduated modes, a field and 1 to 64 rules.
VANTREL_GLOBE_EXPORT bool validateBuildingColors(const QJsonObject& colors, QString& error);

// The key holds a finite JSON number within [minimum, maximum]; a missing key,
// a text or a flag is out of range.
VANTREL_GLOBE_EXPORT bool settingInRange(const QJsonObject& settings, const QString& key, double minimum, double maximum);

} // namespace Vantrel3D::GlobeRuntime
