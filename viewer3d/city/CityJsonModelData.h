#pragma once

#include "viewer3d/city/CityJsonModelFace.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/scene/CityJsonImportSettings.h"
#include "viewer3d/scene/SceneTimeFilter.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Vantrel3D {

// The city side of a placed model: scene positions of every document
// vertex, the settings, the LoD shown and the LoDs it can switch to, the
// scene time last applied and the face table. Never changed once placed;
// filtering makes a changed copy.
struct CityJsonModelData {
    std::shared_ptr<const std::vector<Vec3d>> sceneVertices;
    CityJsonImportSettings settings;
    QString activeLod;
    QStringList lods;
    SceneTimeFilter sceneTime;
    std::vector<CityJsonModelFace> faces;
};

} // namespace Vantrel3D
