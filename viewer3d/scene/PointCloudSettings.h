#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/HeightReference.h"

#include <QDir>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Vantrel3D {

class SceneReference;

// The one point cloud a project places on its terrain, stored under the
// project key "pointCloud".
struct PointCloudSettings {
    // LAS/LAZ/COPC file; absolute after reading.
    QString source;
    // Horizontal coordinate system of the points.
    QString crs;
    // Unit of the point Z values: "m", "ft" or "us-ft".
    QString unit = QStringLiteral("m");
    // Z values are in the scene's vertical datum, otherwise ellipsoidal.
    bool sceneDatum = false;
    // Stream the cloud by camera level of detail.
    bool cameraLod = false;
    // A PointStyle value, 0 to 3.
    int style = 0;
};

// The "pointCloud" record, source relative to the project folder. Throws
// std::runtime_error for a record the reader would refuse.
VANTREL_VIEWER3D_EXPORT QJsonObject pointProjectJson(const PointCloudSettings& settings, const QDir& projectFolder);
// Reads and validates a stored record; the writer's checks run on the result.
VANTREL_VIEWER3D_EXPORT PointCloudSettings readProjectPoint(const QJsonValue& value, const QDir& projectFolder);
// Vertical reference of the point Z values: the scene's datum and geoid when
// sceneDatum is set, else ellipsoidal; always in the settings' unit, unscaled.
VANTREL_VIEWER3D_EXPORT HeightReference pointCloudHeight(const PointCloudSettings& settings,
                                                         const SceneReference& scene);

} // namespace Vantrel3D
