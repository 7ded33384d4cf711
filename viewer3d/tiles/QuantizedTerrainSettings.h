#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

namespace Vantrel3D {

// The persisted description of a quantized-mesh terrain source for the
// globe: the project file's "globeTerrain" object.
struct VANTREL_VIEWER3D_EXPORT QuantizedTerrainSettings {
    QUrl endpoint;
    bool offline = false;
    QString attribution;
    QString usageTerms;
    QString heightDatum;

    static QuantizedTerrainSettings fromJson(QJsonValue value);
    QJsonObject json() const;
    void validate() const;
};

} // namespace Vantrel3D
