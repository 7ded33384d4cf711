#pragma once

// What opening a local DEM or raster gives the host: the tile reader, a
// camera that frames the layer, the value range and the shared read status.
// Openers never throw for bad input; `error` then holds the reason and the
// reader is empty. Copies share the reader's state and the status.

#include "globe/tiles/SurfaceCamera.h"
#include "globe/tiles/LayerReadStatus.h"
#include "globe/tiles/TileReader.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace Vantrel3D::GlobeRuntime {

struct LocalDemResult {
    std::optional<std::pair<double, double>> elevationRange; // metres, DEMs only
    TileReader reader;
    std::shared_ptr<LayerReadStatus> status = std::make_shared<LayerReadStatus>(); // never null
    QString error;
    QString description; // one line for the layer list
    SurfaceCamera camera{{1.0, 0.0, 0.0}, 2.5};
    bool hasCamera = false; // camera frames a known geographic extent
    // A DEM whose known extent spans half the world or more in longitude: no
    // camera frames it (hasCamera stays false); camera looks at its middle
    // from the default whole-globe distance.
    bool spansWorld = false;
    std::int32_t bandCount = 0; // rasters only
    float displayMinimum = 0.0f;
    float displayMaximum = 1000.0f;
};

} // namespace Vantrel3D::GlobeRuntime
