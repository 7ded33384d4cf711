#pragma once

// The whole-file buildings branch of the scene layer import.

#include "globe/scene/GlobeSceneLayer.h"

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

// Extrudes the layer's polygon file on its DEM (after preparing mapped
// attributes) into its payload and description. The settings are valid and
// "path" is absolute; "demPath" is made absolute in the layer's settings.
void importBuildingLayer(GlobeSceneLayer& layer, const std::atomic<bool>& cancel);

} // namespace Vantrel3D::GlobeRuntime
