#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/LasPointCloud.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/PointStyle.h"

#include <QString>

#include <atomic>
#include <memory>

namespace Vantrel3D {

class HeightReference;
class SceneReference;

// The sampled points as a point model in the normalised preview cube
// (−1..1 around the points' box centre, file z up), coloured by `style`.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel> pointPreview(const LasPointCloud& cloud, PointStyle style);

// The preview moved into the scene's render frame through the cloud's
// horizontal CRS and height reference.
VANTREL_VIEWER3D_EXPORT std::shared_ptr<const PlacedModel>
placePointCloud(const LasPointCloud& cloud, PointStyle style, const QString& crs, const HeightReference& heights,
                std::shared_ptr<const SceneReference> scene, const std::atomic<bool>& cancel);

} // namespace Vantrel3D
