#ifndef VANTREL_EXAMPLES_GLOBE_HOST_SIMPLIFY_ADVICE_H
#define VANTREL_EXAMPLES_GLOBE_HOST_SIMPLIFY_ADVICE_H

#include <stddef.h>

/* The ogr2ogr command that writes a simplified copy of layer `layer` of
 * `path` holding at most `budget` coordinates, beside the file as
 * <stem>-simplified.gpkg (never the file itself). `lonLat` gives the copy
 * WGS 84, for a layer read as longitude and latitude without a coordinate
 * system of its own. *coordinates is the layer's coordinate count. 0 with
 * the command written; 1 when no simplification brings the layer under the
 * budget (points, or more parts than the budget has room for); 2 when no
 * tolerance fits the layer's collections split either, with a command that
 * splits them into a <stem>-parts.gpkg copy (chained runs where collections
 * nest) and cuts from it an area that fits into <stem>-area.gpkg; 4 with
 * the split alone, when no area around the centres tried fits; 3 when no
 * tolerance fits and the largest part no split divides is alone past the
 * budget, so that no copy loads; -1 when GDAL cannot read the layer. GDAL's
 * errors stay quiet: the globe's job has said what is wrong with the file.
 * A CSV file is read, and its copy written, from the columns the globe
 * reads it from. The copy's layer gets a name GeoPackage takes;
 * *collections tells that a feature holds several parts, which the copy
 * splits into features of their own (-explodecollections) so that a
 * tolerance or an area can cut it. */
int simplifyAdvice(const char* path, int layer, int lonLat, long long budget, char* command, size_t capacity,
                   long long* coordinates, int* collections);

#endif
