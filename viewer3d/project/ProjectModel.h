#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/ModelHeightMode.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QDir>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace Vantrel3D {

// The one model a project places on its terrain: a glTF model with its
// placement, or a city model with its import settings.
struct ProjectModel {
    // Absolute after reading.
    QString source;
    // Model to ECEF in the stored order of the JSON array; meaningless while
    // hasTileEcefTransform is clear.
    std::array<double, 16> tileEcefTransform{};
    bool hasTileEcefTransform = false;
    // Degrees (WGS84) and metres.
    double longitude = 0.0;
    double latitude = 0.0;
    double height = 0.0;
    // Degrees.
    double heading = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    double scale = 1.0;
    ModelHeightMode heightMode = ModelHeightMode::Terrain;
    // Present: a city model, and the placement members are not used.
    std::optional<CityJsonImportSettings> cityJson;
};

// The project's "model" record, source relative to the project folder.
// Throws std::runtime_error for a record the reader would refuse (the
// city settings throw std::invalid_argument).
VANTREL_VIEWER3D_EXPORT QJsonObject modelProjectJson(const ProjectModel& model, const QDir& projectFolder);
// Reads and validates a stored record; the writer's checks run on the result.
VANTREL_VIEWER3D_EXPORT ProjectModel readProjectModel(const QJsonValue& value, const QDir& projectFolder);

} // namespace Vantrel3D
