#include "globe/vector/VectorPresentationTestHooks.h"

namespace Vantrel3D::GlobeRuntime::VectorPresentationTestHooks {

std::function<void(const QList<int>&)> beforeAttributePage;
std::function<void(const QList<int>&)> beforePolygonPage;

} // namespace Vantrel3D::GlobeRuntime::VectorPresentationTestHooks
