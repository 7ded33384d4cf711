#pragma once

#include "vantrel.viewer3d_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Vantrel3D {

// Settings of a Web Mercator (EPSG:3857) tile source reached through a URL
// template with {z}, {x} and {y}. The CRS is implied: written to and required
// in the JSON form, never stored.
struct VANTREL_VIEWER3D_EXPORT XyzImagery {
    // The tile URL template ("template" in the JSON form; a C++ keyword here).
    QString urlTemplate;
    QString attribution;
    QString usageTerms;
    bool offline = false;
    int maxZoom = 18;

    static XyzImagery fromJson(QJsonValue value);
    QJsonObject json() const;
    void validate() const;
};

} // namespace Vantrel3D
