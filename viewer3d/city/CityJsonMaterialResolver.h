#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonSurface.h"
#include "viewer3d/city/CityJsonSurfaceMaterial.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace Vantrel3D {

// Resolves the CityJSON material of each surface of one placement under the
// selected (or default, or only) material theme. Caches per (object,
// geometry) and per material index; lives for one placement on its thread.
// Every refusal is std::invalid_argument.
class VANTREL_VIEWER3D_EXPORT CityJsonMaterialResolver {
public:
    CityJsonMaterialResolver(const CityJsonDocument& document, QString theme, std::function<void()> cancel);

    CityJsonSurfaceMaterial resolve(const CityJsonSurface& surface);

    // Null, or an integral index of an existing material.
    void checkMaterialIndex(const QJsonValue& value) const;
    // "values" against "boundaries" down to `depth` levels, indices at the bottom.
    void checkMaterialValues(const QJsonValue& boundaries, const QJsonValue& values, int depth) const;

    QJsonObject objects;
    QJsonObject appearance;
    QString theme;
    QJsonArray materials;
    std::map<std::pair<QString, std::uint64_t>, std::pair<QString, QJsonObject>> geometryCache;
    // The geometries of the object last resolved.
    QString geometriesOf;
    QJsonArray geometries;
    std::map<std::int32_t, CityJsonSurfaceMaterial> materialCache;
    std::function<void()> cancel;
};

// A number in 0..1.
VANTREL_VIEWER3D_EXPORT float materialComponent(const QJsonValue& value);
// Three components: red, green, blue.
VANTREL_VIEWER3D_EXPORT std::array<float, 3> materialColour(const QJsonValue& value);

} // namespace Vantrel3D
