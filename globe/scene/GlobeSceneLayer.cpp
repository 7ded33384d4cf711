#include "globe/scene/GlobeSceneLayer.h"

#include <QUuid>

namespace Vantrel3D::GlobeRuntime {

GlobeSceneLayer::GlobeSceneLayer()
    : id(QUuid::createUuid().toString(QUuid::WithBraces))
{
    focus.target = Vec3{1.0, 0.0, 0.0};
    focus.distance = 2.5;
}

} // namespace Vantrel3D::GlobeRuntime
