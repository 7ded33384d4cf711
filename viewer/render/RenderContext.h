#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "viewer/render/LayerEntry.h"
#include "viewer/render/ShapeEntry.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
} // namespace Vantrel::Core::CoordinateSystems

namespace Vantrel::Viewer::Rendering {

struct RenderMetrics;

// Immutable description of one frame, made on the GUI thread and then only
// read by render threads. Copies share the pointed-to objects.
struct VANTREL_VIEWER_EXPORT RenderContext {
    Core::Shapes::GisExtent extent;
    Core::Shapes::GisExtent queryExtent;
    QSize size;
    double scale = 0.0;
    double horizontalPadding = 0.0;
    double verticalPadding = 0.0;
    QRect target;
    std::shared_ptr<Core::CoordinateSystems::CoordinateSystem> coordinateSystem;
    std::shared_ptr<RenderMetrics> metrics;
    std::shared_ptr<bool> externalComplete;
    QList<LayerEntry> layers;
    QList<ShapeEntry> shapes;
    QString layerCacheSignature;
    std::int32_t generation = 0;
    std::int32_t workers = 1;
    bool preview = false;
    bool diagnosticRender = false;
    bool obsoletePreview = false;
    std::int32_t obsoletePreviewGap = 0;
    bool hardwareRequested = true;
    std::int32_t backendPreference = 0;

    // Some layer is a vector layer read from OpenStreetMap data.
    bool hasOsmVectorLayer() const;
};

} // namespace Vantrel::Viewer::Rendering
