#pragma once

#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Viewer {

// The one-feature line layer a computed route is drawn with; no file behind it.
class RouteResultVectorLayer : public Core::Layers::GisLayerVector {
public:
    RouteResultVectorLayer();
    ~RouteResultVectorLayer() override;

    void open() override;
    void close() override;
};

} // namespace Vantrel::Viewer
