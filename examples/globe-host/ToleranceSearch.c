/*
 * The least simplification whose copy loads. ogr2ogr -simplify keeps
 * topology (GEOS): Douglas-Peucker on each line and ring, a span split
 * further where its shortcut would cross another line or leave a ring
 * fewer than four points. Plain Douglas-Peucker, which picks the same
 * furthest points, keeps no more vertices and counts far faster: it finds
 * on the candidate tolerances where the copy stops fitting, and GEOS's own
 * count settles the tolerance from there. Douglas-Peucker takes time that
 * grows with the square of a line's length where nearly every vertex stays
 * (a line that zigzags by more than the tolerance at every vertex): a
 * tolerance whose count passes a few dozen visits a coordinate is not
 * tried, as ogr2ogr would take minutes on it too.
 */
#include "examples/globe-host/ToleranceSearch.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Points visited by one count, per coordinate of the layer, beyond a floor. */
#define VISITS_PER_COORDINATE 64
#define VISITS_FLOOR (1LL << 20)
/* Layers of up to this many coordinates are read once for the plain counts
 * (16 bytes each), larger ones again for each. */
#define HELD_COORDINATES (1LL << 22)

/* The layer's lines and rings, one after another: line i is points
 * end[i - 1] (0 for the first) to end[i]. */
typedef struct Lines {
    double *x, *y;
    long long* end;
    signed char* ring;
    long long points, count, capacity;
} Lines;

/* A count's state: the coordinates kept, the points visited, and the
 * buffers of the line at hand (the largest line's size at most). */
typedef struct Count {
    long long kept, visits, maxVisits;
    double *x, *y;
    int (*spans)[2];
    int capacity;
} Count;

/* Room for a line of `points` in the count's buffers, its coordinates too
 * unless `spansOnly`. */
static int reserve(Count* count, int points, int spansOnly)
{
    if (points > count->capacity) {
        int(*spans)[2] = realloc(count->spans, (size_t)points * sizeof *spans);
        if (!spans)
            return 0;
        count->spans = spans;
        count->capacity = points;
        free(count->x);
        free(count->y);
        count->x = count->y = NULL;
    }
    if (!spansOnly && !count->x) {
        count->x = malloc((size_t)count->capacity * sizeof *count->x);
        count->y = malloc((size_t)count->capacity * sizeof *count->y);
    }
    return spansOnly || (count->x && count->y);
}

/* Point (px, py) to the segment from a to b, as GEOS measures it. */
static double segmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    if (ax == bx && ay == by)
        return sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
    const double length2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    const double r = ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / length2;
    if (r <= 0.0)
        return sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
    if (r >= 1.0)
        return sqrt((px - bx) * (px - bx) + (py - by) * (py - by));
    const double s = ((ay - py) * (bx - ax) - (ax - px) * (by - ay)) / length2;
    return fabs(s) * sqrt(length2);
}

/* Douglas-Peucker's vertices of one line or ring (four at least), added to
 * the count; 0 when the visits pass their limit or memory runs out. */
static int countPoints(Count* count, const double* x, const double* y, int points, int ring, double tolerance)
{
    if (points <= 2) {
        count->kept += points;
        return 1;
    }
    if (!reserve(count, points, 1))
        return 0;
    long long kept = 1;
    int depth = 0;
    count->spans[depth][0] = 0;
    count->spans[depth][1] = points - 1;
    ++depth;
    while (depth > 0) {
        --depth;
        const int i = count->spans[depth][0], j = count->spans[depth][1];
        double furthest = -1.0;
        int at = i;
        for (int k = i + 1; k < j; ++k) {
            const double d = segmentDistance(x[k], y[k], x[i], y[i], x[j], y[j]);
            if (d > furthest) {
                furthest = d;
                at = k;
            }
        }
        count->visits += j - i - 1;
        if (count->visits > count->maxVisits)
            return 0;
        if (j - i < 2 || furthest <= tolerance) {
            ++kept;
            continue;
        }
        /* The first half on top: vertices are kept in order. */
        count->spans[depth][0] = at;
        count->spans[depth][1] = j;
        count->spans[depth + 1][0] = i;
        count->spans[depth + 1][1] = at;
        depth += 2;
    }
    if (ring && kept < 4)
        kept = points < 4 ? points : 4;
    count->kept += kept;
    return 1;
}

/* One line or ring of the layer: counted, or held when `lines` is given. */
static int countLine(Count* count, OGRGeometryH line, int ring, double tolerance, Lines* lines)
{
    const int points = OGR_G_GetPointCount(line);
    if (lines) {
        if (lines->points + points > HELD_COORDINATES)
            return 0;
        if (lines->count == lines->capacity) {
            const long long capacity = lines->capacity ? 2 * lines->capacity : 1024;
            long long* end = realloc(lines->end, (size_t)capacity * sizeof *end);
            if (end)
                lines->end = end;
            signed char* rings = realloc(lines->ring, (size_t)capacity * sizeof *rings);
            if (rings)
                lines->ring = rings;
            if (!end || !rings)
                return 0;
            lines->capacity = capacity;
        }
        OGR_G_GetPoints(line, lines->x + lines->points, sizeof(double), lines->y + lines->points, sizeof(double),
                        NULL, 0);
        lines->points += points;
        lines->end[lines->count] = lines->points;
        lines->ring[lines->count++] = (signed char)ring;
        return 1;
    }
    if (points > 2) {
        if (!reserve(count, points, 0))
            return 0;
        OGR_G_GetPoints(line, count->x, sizeof(double), count->y, sizeof(double), NULL, 0);
    }
    return countPoints(count, count->x, count->y, points, ring, tolerance);
}

/* `ring`: the geometry is a polygon's ring. */
static int countGeometry(Count* count, OGRGeometryH geometry, int ring, double tolerance, Lines* lines)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    if (parts == 0)
        return countLine(count, geometry, ring, tolerance, lines);
    const int polygon = wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon;
    for (int i = 0; i < parts; ++i) {
        if (!countGeometry(count, OGR_G_GetGeometryRef(geometry, i), polygon, tolerance, lines))
            return 0;
    }
    return 1;
}

/* Every line of the layer read into `lines`; 0 (nothing held) where the
 * layer has more than HELD_COORDINATES or memory runs out. */
static int holdLines(OGRLayerH layer, long long coordinates, Lines* lines)
{
    if (coordinates > HELD_COORDINATES)
        return 0;
    lines->x = malloc((size_t)coordinates * sizeof *lines->x);
    lines->y = malloc((size_t)coordinates * sizeof *lines->y);
    int held = lines->x && lines->y;
    OGRFeatureH feature;
    OGR_L_ResetReading(layer);
    while (held && (feature = OGR_L_GetNextFeature(layer)) != NULL) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        if (geometry && !countGeometry(NULL, geometry, 0, 0.0, lines))
            held = 0;
        OGR_F_Destroy(feature);
    }
    return held;
}

/* 1 when Douglas-Peucker's copy at `tolerance` may fit (GEOS keeps no
 * fewer), 0 when it does not or costs too much. */
static int douglasPeuckerFits(OGRLayerH layer, const Lines* held, double tolerance, long long budget,
                              long long coordinates)
{
    Count count = {0, 0, VISITS_PER_COORDINATE * coordinates + VISITS_FLOOR, NULL, NULL, NULL, 0};
    int fits = 1;
    if (held) {
        for (long long i = 0, from = 0; fits && i < held->count; from = held->end[i++]) {
            fits = countPoints(&count, held->x + from, held->y + from, (int)(held->end[i] - from), held->ring[i],
                               tolerance)
                   && count.kept <= budget;
        }
    } else {
        OGRFeatureH feature;
        OGR_L_ResetReading(layer);
        while (fits && (feature = OGR_L_GetNextFeature(layer)) != NULL) {
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
            if (geometry && !countGeometry(&count, geometry, 0, tolerance, NULL))
                fits = 0;
            if (count.kept > budget)
                fits = 0;
            OGR_F_Destroy(feature);
        }
    }
    free(count.x);
    free(count.y);
    free(count.spans);
    return fits;
}

long long geometryPointCount(OGRGeometryH geometry)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    if (parts == 0)
        return OGR_G_GetPointCount(geometry);
    long long total = 0;
    for (int i = 0; i < parts; ++i)
        total += geometryPointCount(OGR_G_GetGeometryRef(geometry, i));
    return total;
}

/* 1 when the copy ogr2ogr writes at `tolerance` (each part its own feature
 * when `explode`), simplified as ogr2ogr does, has at most `budget`
 * coordinates. */
static int copyFits(OGRLayerH layer, double tolerance, int explode, long long budget)
{
    long long total = 0;
    OGRFeatureH feature;
    OGR_L_ResetReading(layer);
    while (total <= budget && (feature = OGR_L_GetNextFeature(layer)) != NULL) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        const int parts = geometry && explode ? OGR_G_GetGeometryCount(geometry) : 0;
        const int multi = parts > 0 && wkbFlatten(OGR_G_GetGeometryType(geometry)) != wkbPolygon;
        for (int i = 0; geometry && i < (multi ? parts : 1); ++i) {
            OGRGeometryH part = multi ? OGR_G_GetGeometryRef(geometry, i) : geometry;
            OGRGeometryH simplified = OGR_G_SimplifyPreserveTopology(part, tolerance);
            if (!simplified) {
                total = budget + 1;
                break;
            }
            total += geometryPointCount(simplified);
            OGR_G_DestroyGeometry(simplified);
        }
        OGR_F_Destroy(feature);
    }
    return total <= budget;
}

/* The tolerances of two significant digits from `smallest` up to `largest`
 * rounded up, ascending, each the double ogr2ogr reads from its text;
 * *size of them. */
static double* candidates(double smallest, double largest, int* size)
{
    const int first = (int)floor(log10(smallest)), last = (int)floor(log10(largest)) + 1;
    double* values = malloc((size_t)(last - first + 1) * 90 * sizeof *values);
    *size = 0;
    int above = 0;
    for (int exponent = first; values && exponent <= last && !above; ++exponent) {
        for (int digits = 10; digits <= 99 && !above; ++digits) {
            char text[32];
            snprintf(text, sizeof text, "%de%d", digits, exponent - 1);
            const double value = strtod(text, NULL);
            if (value >= smallest && isfinite(value))
                values[(*size)++] = value;
            above = value >= largest || !isfinite(value);
        }
    }
    return values;
}

typedef struct Search {
    OGRLayerH layer;
    int explode;
    long long budget, coordinates;
    const double* tolerance;
    const Lines* held; /* or NULL: the layer is read for each count */
    /* Per candidate: 0 not known, 1 fits, -1 does not; the plain count's
     * and GEOS's. */
    signed char *plain, *geos;
} Search;

static int plainFits(Search* search, int i)
{
    if (search->plain[i] == 0)
        search->plain[i] = douglasPeuckerFits(search->layer, search->held, search->tolerance[i], search->budget,
                                              search->coordinates) ? 1 : -1;
    return search->plain[i] > 0;
}

static int geosFits(Search* search, int i)
{
    if (search->geos[i] == 0)
        search->geos[i] = plainFits(search, i) && copyFits(search->layer, search->tolerance[i], search->explode,
                                                           search->budget) ? 1 : -1;
    return search->geos[i] > 0;
}

/* The least candidate above `below` (which does not fit, or is -1) up to
 * `fits` (which does) that fits. */
static int bisect(Search* search, int (*fitsAt)(Search*, int), int below, int fits)
{
    while (fits - below > 1) {
        const int middle = below + (fits - below) / 2;
        if (fitsAt(search, middle))
            fits = middle;
        else
            below = middle;
    }
    return fits;
}

int leastFittingTolerance(OGRLayerH layer, int explode, long long budget, long long coordinates, double smallest,
                          double largest, double* tolerance)
{
    int size = 0;
    double* values = smallest > 0 && largest >= smallest && isfinite(largest) ? candidates(smallest, largest, &size)
                                                                              : NULL;
    Lines lines = {NULL, NULL, NULL, NULL, 0, 0, 0};
    const int held = values && holdLines(layer, coordinates, &lines);
    Search search = {layer, explode, budget, coordinates, values, held ? &lines : NULL, calloc((size_t)size + 1, 1),
                     calloc((size_t)size + 1, 1)};
    int found = -1;
    /* Where even the largest tolerance does not fit (rings keep four
     * points), none does. */
    if (values && size > 0 && search.plain && search.geos && plainFits(&search, size - 1)) {
        /* Where the plain count stops fitting, then up from there in
         * growing steps to GEOS's first fit, and back to its least. */
        int at = bisect(&search, plainFits, -1, size - 1), below = at - 1;
        for (int step = 1; !geosFits(&search, at) && at < size - 1; step *= 2) {
            below = at;
            at = at + step < size - 1 ? at + step : size - 1;
        }
        if (geosFits(&search, at))
            found = bisect(&search, geosFits, below, at);
    }
    if (found >= 0)
        *tolerance = values[found];
    free(values);
    free(lines.x);
    free(lines.y);
    free(lines.end);
    free(lines.ring);
    free(search.plain);
    free(search.geos);
    return found >= 0 ? 0 : 1;
}
