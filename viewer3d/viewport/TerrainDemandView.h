#pragma once

#include <QMatrix4x4>
#include <QSize>

namespace Vantrel3D {

// The camera of one terrain demand tick; a change of any field rebases the
// demand runtime.
struct TerrainDemandView {
    QMatrix4x4 viewProjection;
    // Swap-chain image size in pixels.
    QSize viewportSize;
    float heightScale = 1.0f;
    // Level-of-detail error threshold of the planner; 0 refines everything.
    float lodThreshold = 0.75f;
    bool roadsShown = true;
    bool buildingsShown = true;
    // The compact fallback geometry is on screen.
    bool fallbackRanges = false;

    friend bool operator==(const TerrainDemandView& a, const TerrainDemandView& b)
    {
        return a.viewProjection == b.viewProjection && a.viewportSize == b.viewportSize
            && a.heightScale == b.heightScale && a.lodThreshold == b.lodThreshold && a.roadsShown == b.roadsShown
            && a.buildingsShown == b.buildingsShown && a.fallbackRanges == b.fallbackRanges;
    }
    friend bool operator!=(const TerrainDemandView& a, const TerrainDemandView& b) { return !(a == b); }
};

} // namespace Vantrel3D
