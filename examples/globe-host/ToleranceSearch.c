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
/* Layers of up to this many coordinates are read once and held for every
 * count, larger ones again for each: a reader such as GDAL's CSV can take
 * far longer than a count. */
#define HELD_COORDINATES (1LL << 22)

/* The geometries of the layer's features, as read. */
typedef struct Held {
    OGRGeometryH* geometries;
    long long count, capacity;
} Held;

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

/* One line or ring of the layer, counted. */
static int countLine(Count* count, OGRGeometryH line, int ring, double tolerance)
{
    const int points = OGR_G_GetPointCount(line);
    if (points > 2) {
        if (!reserve(count, points, 0))
            return 0;
        OGR_G_GetPoints(line, count->x, sizeof(double), count->y, sizeof(double), NULL, 0);
    }
    return countPoints(count, count->x, count->y, points, ring, tolerance);
}

/* `ring`: the geometry is a polygon's ring. */
static int countGeometry(Count* count, OGRGeometryH geometry, int ring, double tolerance)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    if (parts == 0)
        return countLine(count, geometry, ring, tolerance);
    const int polygon = wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon;
    for (int i = 0; i < parts; ++i) {
        if (!countGeometry(count, OGR_G_GetGeometryRef(geometry, i), polygon, tolerance))
            return 0;
    }
    return 1;
}

/* Every feature's geometry read into `held`; 0 (nothing held) where the
 * layer has more than HELD_COORDINATES or memory runs out. */
static int holdGeometries(OGRLayerH layer, long long coordinates, Held* held)
{
    if (coordinates > HELD_COORDINATES)
        return 0;
    int ok = 1;
    OGRFeatureH feature;
    OGR_L_ResetReading(layer);
    while (ok && (feature = OGR_L_GetNextFeature(layer)) != NULL) {
        OGRGeometryH geometry = OGR_F_StealGeometry(feature);
        OGR_F_Destroy(feature);
        if (!geometry)
            continue;
        if (held->count == held->capacity) {
            const long long capacity = held->capacity ? 2 * held->capacity : 1024;
            OGRGeometryH* geometries = realloc(held->geometries, (size_t)capacity * sizeof *geometries);
            if (geometries) {
                held->geometries = geometries;
                held->capacity = capacity;
            }
        }
        if (held->count < held->capacity)
            held->geometries[held->count++] = geometry;
        else {
            OGR_G_DestroyGeometry(geometry);
            ok = 0;
        }
    }
    return ok;
}

static void releaseGeometries(Held* held)
{
    for (long long i = 0; i < held->count; ++i)
        OGR_G_DestroyGeometry(held->geometries[i]);
    free(held->geometries);
}

/* Calls `visit` with each geometry of the layer, held or read, until it
 * returns 0; returns 0 then. */
static int eachGeometry(OGRLayerH layer, const Held* held, int (*visit)(void*, OGRGeometryH), void* context)
{
    if (held) {
        for (long long i = 0; i < held->count; ++i) {
            if (!visit(context, held->geometries[i]))
                return 0;
        }
        return 1;
    }
    int going = 1;
    OGRFeatureH feature;
    OGR_L_ResetReading(layer);
    while (going && (feature = OGR_L_GetNextFeature(layer)) != NULL) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
        if (geometry)
            going = visit(context, geometry);
        OGR_F_Destroy(feature);
    }
    return going;
}

typedef struct PlainCount {
    Count count;
    double tolerance;
    long long budget;
} PlainCount;

static int plainVisit(void* context, OGRGeometryH geometry)
{
    PlainCount* plain = context;
    return countGeometry(&plain->count, geometry, 0, plain->tolerance) && plain->count.kept <= plain->budget;
}

/* 1 when Douglas-Peucker's copy at `tolerance` may fit (GEOS keeps no
 * fewer), 0 when it does not or costs too much. */
static int douglasPeuckerFits(OGRLayerH layer, const Held* held, double tolerance, long long budget,
                              long long coordinates)
{
    PlainCount plain = {{0, 0, VISITS_PER_COORDINATE * coordinates + VISITS_FLOOR, NULL, NULL, NULL, 0}, tolerance,
                        budget};
    const int fits = eachGeometry(layer, held, plainVisit, &plain);
    free(plain.count.x);
    free(plain.count.y);
    free(plain.count.spans);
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

typedef struct CopyCount {
    double tolerance;
    int explode;
    long long total, budget;
} CopyCount;

static int copyVisit(void* context, OGRGeometryH geometry)
{
    CopyCount* copy = context;
    const int parts = copy->explode ? OGR_G_GetGeometryCount(geometry) : 0;
    const int multi = parts > 0 && wkbFlatten(OGR_G_GetGeometryType(geometry)) != wkbPolygon;
    for (int i = 0; i < (multi ? parts : 1); ++i) {
        OGRGeometryH part = multi ? OGR_G_GetGeometryRef(geometry, i) : geometry;
        OGRGeometryH simplified = OGR_G_SimplifyPreserveTopology(part, copy->tolerance);
        if (!simplified)
            return 0;
        copy->total += geometryPointCount(simplified);
        OGR_G_DestroyGeometry(simplified);
    }
    return copy->total <= copy->budget;
}

/* 1 when the copy ogr2ogr writes at `tolerance` (each part its own feature
 * when `explode`), simplified as ogr2ogr does, has at most `budget`
 * coordinates. */
static int copyFits(OGRLayerH layer, const Held* held, double tolerance, int explode, long long budget)
{
    CopyCount copy = {tolerance, explode, 0, budget};
    return eachGeometry(layer, held, copyVisit, &copy);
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
    const Held* held; /* or NULL: the layer is read for each count */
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
        search->geos[i] = plainFits(search, i) && copyFits(search->layer, search->held, search->tolerance[i], search->explode,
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
    Held geometries = {NULL, 0, 0};
    const int held = values && holdGeometries(layer, coordinates, &geometries);
    Search search = {layer, explode, budget, coordinates, values, held ? &geometries : NULL, calloc((size_t)size + 1, 1),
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
    releaseGeometries(&geometries);
    free(search.plain);
    free(search.geos);
    return found >= 0 ? 0 : 1;
}
