#pragma once

namespace Vantrel3D {

// One vertex of a source geometry, in the source CRS exactly as read. The
// flags say whether z and m hold usable values: hasZ only for 3D geometry
// with a finite z, hasM only for measured geometry with a finite m that is
// not the no-data marker (below -1e38).
struct SourceVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool hasZ = false;
    double m = 0.0;
    bool hasM = false;
};

} // namespace Vantrel3D
