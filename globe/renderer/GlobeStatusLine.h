#pragma once

// The status line both globe renderers put into their window title: camera,
// tile counts, HTTP counters and the visual switches behind a title of the
// renderer's own.

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

struct GlobeStatusFields {
    QString basemap;
    // Camera: distance in sphere radii, pitch and sun angle in radians.
    double distance = 0.0;
    double pitch = 0.0;
    float viewportHeight = 1.0f;
    float tanHalfFov = 1.0f;
    std::uint64_t drawn = 0;
    std::uint64_t cached = 0;
    int httpDone = 0;
    int httpFailed = 0;
    int httpInflight = 0;
    std::uint64_t waitingUploads = 0;
    bool logDepth = true;
    bool atmosphere = true;
    bool sunAuto = false;
    double sunAngle = 0.0;
    bool terrainEnabled = true;
    float exaggeration = 1.0f;
    bool wireframe = false;
};

// "<title> [<basemap>]  |  z~..."; the zoom field is the level whose tiles
// the view at the target would refine to, 0 to 18.
VANTREL_GLOBE_EXPORT QString globeStatusLine(const QString& title, const GlobeStatusFields& fields);

} // namespace Vantrel3D::GlobeRuntime
