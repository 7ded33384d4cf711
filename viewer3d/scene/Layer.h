#pragma once

#include "viewer3d/scene/Feature.h"
#include "viewer3d/scene/LayerPlacement.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D {

// One layer of a scene. kind is the layer slot: 0 terrain, 1 orthophoto,
// 2 roads, 3 buildings. The id stays empty until the reader assigns a UUID.
struct Layer {
    QString id;
    QString name;
    QString path;
    // Whole ".prj" text of the source.
    QString crsWkt;
    std::int32_t kind = 0;
    // 1 when kind is 3.
    std::int32_t buildingLayer = 0;
    LayerPlacement placement;
    std::vector<Feature> features;
};

} // namespace Vantrel3D
