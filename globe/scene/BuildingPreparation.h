#pragma once

// Rewrites the polygon source of a mapped building layer into the normalised
// input of the 3D library's extrusion: one WGS84 Shapefile with one height
// and one colour per building, and the raster the buildings stand on.

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

struct PreparedBuildings {
    QString polygonPath;     // "mapped.shp" in the caller's directory
    QString demPath;         // the settings' DEM, or a raster written beside the polygons
    int fallbackHeights = 0; // written buildings that took "defaultHeight"
};

// Writes "mapped.shp" (and "current-terrain.tif" or "reference.tif") into
// `directory`, which the caller owns and removes. Throws std::runtime_error;
// "Cancelled." once `cancel` is seen between source features.
VANTREL_GLOBE_EXPORT PreparedBuildings prepareBuildings(const QJsonObject& settings, const QString& directory,
                                                        const std::atomic<bool>& cancel);

} // namespace Vantrel3D::GlobeRuntime
