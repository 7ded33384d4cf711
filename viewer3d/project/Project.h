#pragma once

#include "viewer3d/imagery/WmsImagery.h"
#include "viewer3d/imagery/WmtsImagery.h"
#include "viewer3d/imagery/XyzImagery.h"
#include "viewer3d/scene/CameraState.h"
#include "viewer3d/scene/FeatureFilter.h"
#include "viewer3d/scene/PointCloudSettings.h"
#include "viewer3d/project/ProjectModel.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/SceneTimeFilter.h"
#include "viewer3d/scene/SceneTimeSeries.h"
#include "viewer3d/tiles/QuantizedTerrainSettings.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

namespace Vantrel3D {

// Everything a 3D project file holds. The record checks nothing itself: the
// rules that tie members together are enforced by readProject and
// writeProject. An empty optional, an empty tileset and an empty
// booleanResult each mean the feature is absent.
struct Project {
    std::optional<SceneTimeSeries> timeSeries;
    std::optional<XyzImagery> globeXyz;
    std::optional<QuantizedTerrainSettings> globeTerrain;
    std::optional<WmtsImagery> globeWmts;
    std::optional<WmsImagery> globeWms;
    SceneTimeFilter timeFilter;
    // An http(s) URL kept as text, or an absolute file path.
    QString tileset;
    bool tilesetOffline = false;
    QString tileFilterField;
    QString tileFilterContains;
    QString tileColorField;
    std::optional<ProjectModel> model;
    std::optional<PointCloudSettings> pointCloud;
    QJsonArray analysisResults;
    // Stored unchanged; non-empty when the project holds a Boolean result.
    QJsonObject booleanResult;
    // Also holds the display settings that scene loading needs
    // (buildingHeight, terrainResolution).
    SceneOptions scene;
    CameraState camera{35.0f, 45.0f, 4.0f, 0.0f, 0.0f, 0.0f};
    bool imageryVisible = true;
    bool roadsVisible = true;
    bool buildingsVisible = true;
    float exaggeration = 1.0f;
    // Imagery, roads, buildings.
    std::array<float, 3> opacity = {1.0f, 1.0f, 1.0f};
    // Roads, buildings; invalid keeps the source colours.
    std::array<QColor, 2> color;
    std::array<FeatureFilter, 2> filter;
    std::array<QString, 2> themeField;
};

} // namespace Vantrel3D
