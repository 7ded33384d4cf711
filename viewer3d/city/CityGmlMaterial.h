#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Vantrel3D {

// One X3D material: "name" and its colour values in `properties`.
struct CityGmlMaterial {
    QString theme;
    QString owner;
    QStringList targets;
    QJsonObject properties;
};

} // namespace Vantrel3D
