#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SceneTimeFilter.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Vantrel3D {

// How a city model is read, which LoD and surfaces it shows and which
// objects are resident. Stored in projects, city parts and packages, so the
// member list keeps its order.
struct CityJsonImportSettings {
    std::int32_t axes = 0;
    bool ellipsoidalMetres = false;
    QString lod;
    double planarityToleranceMetres = 0.05;
    bool automaticLod = false;
    bool sourceCityGml = false;
    bool etrs89VisualApproximation = false;
    QJsonObject residentObjects;
    QString objectScope;
    QString materialTheme;
    QString textureTheme;
    QString attributeField;
    QString attributeContains;
    SceneTimeFilter timeFilter;
    QString sourceGeometryFilter;
    QString sourcePatchFilter;
    QString sourceCollectionFilter;
    QString sourceSolidFilter;
    std::int32_t sourceShellFilter = -1;
    QStringList hiddenSurfaceTypes;
};

// Validates the settings and writes all 20 keys; std::invalid_argument.
VANTREL_VIEWER3D_EXPORT QJsonObject cityJsonImportJson(const CityJsonImportSettings& settings);
// Reads a stored record; std::invalid_argument for any flaw.
VANTREL_VIEWER3D_EXPORT CityJsonImportSettings readCityJsonImportJson(QJsonValue value);

} // namespace Vantrel3D
