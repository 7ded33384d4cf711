#pragma once

#include "vantrel.globe_export.h"

#include <QList>

#include <functional>

namespace Vantrel3D::GlobeRuntime::VectorPresentationTestHooks {

// Called with each page of record ids right before the presentation asks the
// source session for its attribute rows or polygons, so that tests can see
// the paging. Empty in normal use; set only while no presentation runs.
VANTREL_GLOBE_EXPORT extern std::function<void(const QList<int>&)> beforeAttributePage;
VANTREL_GLOBE_EXPORT extern std::function<void(const QList<int>&)> beforePolygonPage;

} // namespace Vantrel3D::GlobeRuntime::VectorPresentationTestHooks
