#pragma once

#include <QJsonObject>
#include <QString>

namespace Vantrel3D {

// One CityGML city object; `parentSurfaceId` names the boundary surface that
// holds a Window or Door.
struct CityGmlObject {
    QString id;
    QString type;
    QString parentId;
    QString name;
    QJsonObject attributes;
    QString parentSurfaceId;
};

} // namespace Vantrel3D
