#ifndef VANTREL_EXAMPLES_GLOBE_HOST_TOLERANCE_SEARCH_H
#define VANTREL_EXAMPLES_GLOBE_HOST_TOLERANCE_SEARCH_H

#include <ogr_api.h>

/* The least tolerance of two significant digits, from `smallest` to
 * `largest`, at which ogr2ogr -simplify writes a copy of `layer` (each part
 * its own feature when `explode`) of at most `budget` coordinates, in
 * *tolerance: 0 when one fits, 1 when none does. The next smaller tolerance
 * of two digits gives a larger copy, or one that ogr2ogr would take minutes
 * to simplify. `coordinates` is the layer's count. */
int leastFittingTolerance(OGRLayerH layer, int explode, long long budget, long long coordinates, double smallest,
                          double largest, double* tolerance);

/* The coordinates of a geometry and of all its parts. */
long long geometryPointCount(OGRGeometryH geometry);

#endif
