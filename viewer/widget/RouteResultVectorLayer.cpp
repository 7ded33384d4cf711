#include "viewer/widget/RouteResultVectorLayer.h"

namespace Vantrel::Viewer {

RouteResultVectorLayer::RouteResultVectorLayer()
    : GisLayerVector(QString())
{
    setShapeType(Core::Shapes::GisShapeType::Polyline);
}

RouteResultVectorLayer::~RouteResultVectorLayer() = default;

void RouteResultVectorLayer::open()
{
    setIsOpen(true);
}

void RouteResultVectorLayer::close()
{
    setIsOpen(false);
}

} // namespace Vantrel::Viewer
