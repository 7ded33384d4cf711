#pragma once

#include "viewer3d/geometry/Vec3d.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <map>
#include <vector>

namespace Vantrel3D {

// One city model in memory. `vertices` holds real coordinates (the source
// transform already applied); geometry indices in `json` and in `instances`
// refer to it, never to json["vertices"], which stays as read. `instances`
// maps the compact JSON text of each GeometryInstance to its expansion.
struct CityJsonDocument {
    QJsonObject json;
    std::vector<Vec3d> vertices;
    QStringList notes;
    std::map<QByteArray, QJsonObject> instances;
};

} // namespace Vantrel3D
