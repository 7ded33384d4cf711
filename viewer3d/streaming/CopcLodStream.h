#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/PointStyle.h"

#include <QString>

#include <memory>

namespace Vantrel3D {

class HeightReference;
class SceneReference;
class VulkanViewport;
struct CopcLodIndex;
struct LasPointCloud;

// Streams a COPC cloud into the viewport by camera level of detail: every
// 250 ms the nodes the camera needs are chosen and, when they changed, read
// and placed on a worker thread, then installed as the viewport's point
// cloud. Progress and errors go to the viewport's COPC stream state. Replaces
// a running stream of the viewport; the stream lives until it stops itself
// (scene or point cloud replaced, source file changed), is deleted through
// `streams.copc` or the viewport goes. Only the cloud's path and stamp are
// read. GUI thread only.
VANTREL_VIEWER3D_EXPORT void startCopcLod(VulkanViewport* viewport, const LasPointCloud& cloud,
                                          std::shared_ptr<const CopcLodIndex> index, const QString& crs,
                                          const HeightReference& height, PointStyle style,
                                          std::shared_ptr<const SceneReference> reference);

} // namespace Vantrel3D
