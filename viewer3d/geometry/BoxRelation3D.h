#pragma once

namespace Vantrel3D {

// How two box solids meet, with the volume they share.
struct BoxRelation3D {
    bool intersects = false;
    bool touches = false;
    bool overlaps = false;
    bool firstCoversSecond = false;
    bool secondCoversFirst = false;
    bool equal = false;
    double intersectionVolume = 0.0;
};

} // namespace Vantrel3D
