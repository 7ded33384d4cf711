#pragma once

#include "vantrel.viewer3d_export.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace Vantrel3D {

struct Feature;

// Shows only features valid at one instant: [from, to) read from two
// attribute fields; a missing bound is open.
struct VANTREL_VIEWER3D_EXPORT SceneTimeFilter {
    bool enabled = false;
    QDateTime instant;
    QString fromField = QStringLiteral("valid_from");
    QString toField = QStringLiteral("valid_to");

    // std::invalid_argument when enabled without a valid instant or with
    // empty or equal field names; a disabled filter always passes.
    void validate() const;
    bool matchesAttributes(const QHash<QString, QVariant>& attributes) const;
    bool matches(const Feature& feature) const;
};

// A date ("YYYY-MM-DD" with optional "Z" or offset) or a date-time with an
// explicit zone, as UTC; invalid when the text is neither. Never throws.
VANTREL_VIEWER3D_EXPORT QDateTime parseFeatureTime(const QString& text);

VANTREL_VIEWER3D_EXPORT SceneTimeFilter readSceneTimeJson(const QJsonValue& value);
VANTREL_VIEWER3D_EXPORT QJsonObject sceneTimeJson(const SceneTimeFilter& filter);

} // namespace Vantrel3D
