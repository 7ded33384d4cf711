#pragma once

#include <QJsonArray>
#include <QMap>
#include <QString>

namespace Vantrel3D {

// Texture coordinates for one target surface, per ring id ([u, v] pairs in
// ring order, closing pair dropped).
struct CityGmlTextureTarget {
    QString surface;
    QMap<QString, QJsonArray> ringUvs;
};

} // namespace Vantrel3D
