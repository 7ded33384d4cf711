#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QHash>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// What drawing one layer of a frame cost and produced; filled by the layer
// drawing code under the owning RenderMetrics' mutex.
struct RenderLayerMetrics {
    std::int32_t layerIndex = 0;
    QString name;
    QString source;
    Core::Shapes::GisExtent extent;
    bool featureContinuityEnabled = false;
    // Drawn feature ids with their extents, compared between frames.
    QHash<qint64, Core::Shapes::GisExtent> drawnFeatures;
    std::int64_t elapsedMs = 0;
    std::int32_t featureCount = 0;
    std::int32_t drawnCount = 0;
    std::int32_t skippedCount = 0;
    std::int32_t drawCallCount = 0;
    std::int32_t duplicateFeatureHits = 0;
    bool featureContinuityExcluded = false;
};

} // namespace Vantrel::Viewer::Rendering
