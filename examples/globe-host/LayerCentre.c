/*
 * The centre a world-wide layer is framed on. The globe aims at the mean
 * direction of a layer's points, which for such data lands near a pole; the
 * middle of its extent puts data across 180 degrees on the wrong side, and
 * the middle of the arc its parts cover frames a country with far islands
 * (the US with Guam and Samoa) on the ocean. Each part of the layer weighs
 * as much as its box's area on the sphere, so the camera goes where most of
 * the data lies.
 */
#define _XOPEN_SOURCE 700

#include "examples/globe-host/LayerCentre.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <math.h>
#include <stdlib.h>

#define RADIANS (M_PI / 180.0)
/* What a point weighs (about 40 square metres of the unit sphere): a layer of
 * points weighs each the same, and next to areas not at all. */
#define POINT_WEIGHT 1e-12
/* Below this length of the mean direction, over the weights, the data lies
 * all round the Earth: the mean says nothing of where it is. */
#define SPREAD_ROUND 0.25

/* Longitudes as arcs on the circle: each from a start eastwards over a
 * length, in degrees. */
typedef struct Arc {
    double start;
    double length;
} Arc;

typedef struct Arcs {
    Arc* arcs;
    size_t count;
    size_t capacity;
    int whole; /* an arc went all the way round */
    int failed; /* out of memory: what the arcs say is unknown */
} Arcs;

/* What the parts add up to: their boxes as arcs of longitude, and their
 * weights on the mean direction of longitude (east, north: the sums of the
 * weights' unit vectors, each shortened by how far its arc spreads) and on
 * latitude. */
typedef struct Parts {
    Arcs arcs;
    double east;
    double north;
    double latitude;
    double weight;
} Parts;

static int accepted(double longitude, double latitude)
{
    /* What the globe draws: it skips anything else. */
    return isfinite(longitude) && isfinite(latitude) && fabs(longitude) <= 180.0 && fabs(latitude) <= 90.0;
}

static void addArc(Arcs* arcs, double west, double east)
{
    if (!isfinite(west) || !isfinite(east) || east < west)
        return;
    if (east - west >= 360.0) {
        arcs->whole = 1;
        return;
    }
    if (arcs->count == arcs->capacity) {
        const size_t capacity = arcs->capacity ? 2 * arcs->capacity : 256;
        Arc* grown = realloc(arcs->arcs, capacity * sizeof *grown);
        if (!grown) {
            arcs->failed = 1;
            return;
        }
        arcs->arcs = grown;
        arcs->capacity = capacity;
    }
    const double start = west - 360.0 * floor((west + 180.0) / 360.0);
    arcs->arcs[arcs->count].start = start;
    arcs->arcs[arcs->count].length = east - west;
    ++arcs->count;
}

static int byStart(const void* a, const void* b)
{
    const double x = ((const Arc*)a)->start, y = ((const Arc*)b)->start;
    return (x > y) - (x < y);
}

/* The middle of the smallest arc holding all the arcs: the middle of what is
 * left of the circle without its largest empty gap. 0 when there is such a
 * gap, -1 when the arcs cover the circle (or there are none). */
static int coveredMiddle(Arcs* arcs, double* middle)
{
    if (arcs->whole || arcs->failed || arcs->count == 0)
        return -1;
    qsort(arcs->arcs, arcs->count, sizeof *arcs->arcs, byStart);
    /* Sweeping east from the first start, with what the arcs reach past
     * the end of the circle carried round to its beginning. */
    double reach = -INFINITY;
    for (size_t i = 0; i < arcs->count; ++i)
        reach = fmax(reach, arcs->arcs[i].start + arcs->arcs[i].length - 360.0);
    double gap = 0.0, gapStart = 0.0;
    for (size_t i = 0; i < arcs->count; ++i) {
        const double start = arcs->arcs[i].start;
        if (start - reach > gap) {
            gap = start - reach;
            gapStart = reach;
        }
        reach = fmax(reach, start + arcs->arcs[i].length);
    }
    if (gap <= 0.0)
        return -1;
    const double centre = gapStart + gap + 0.5 * (360.0 - gap);
    *middle = centre - 360.0 * floor((centre + 180.0) / 360.0);
    return 0;
}

/* A part's box in longitude and latitude: its arc (west to east, degrees,
 * west <= east) and its latitudes. */
static void addPart(Parts* parts, double west, double east, double south, double north)
{
    addArc(&parts->arcs, west, east);
    const double half = 0.5 * fmin(east - west, 360.0) * RADIANS;
    const double middle = 0.5 * (west + east) * RADIANS;
    const double weight = 2.0 * half * fabs(sin(north * RADIANS) - sin(south * RADIANS)) + POINT_WEIGHT;
    /* The mean direction over the arc: an arc all round points nowhere. */
    const double spread = half > 0.0 ? sin(half) / half : 1.0;
    parts->east += weight * spread * cos(middle);
    parts->north += weight * spread * sin(middle);
    parts->latitude += weight * 0.5 * (south + north);
    parts->weight += weight;
}

/* A part's box: in longitude and latitude as it is; a projected one by
 * points across it, taken to longitude and latitude, as the smallest arc
 * that holds them (a box across 180 degrees in its own projection thus
 * stays narrow). A box with coordinates the globe does not take is left
 * out, as the globe leaves them out. */
static void addBox(Parts* parts, const OGREnvelope* box, OGRCoordinateTransformationH transform)
{
    if (!transform) {
        if (accepted(box->MinX, box->MinY) && accepted(box->MaxX, box->MaxY))
            addPart(parts, box->MinX, box->MaxX, box->MinY, box->MaxY);
        return;
    }
    enum { Steps = 2, Points = (Steps + 1) * (Steps + 1) };
    double x[Points], y[Points];
    int valid[Points];
    for (int i = 0; i < Points; ++i) {
        x[i] = box->MinX + (box->MaxX - box->MinX) * (i % (Steps + 1)) / Steps;
        y[i] = box->MinY + (box->MaxY - box->MinY) * (i / (Steps + 1)) / Steps;
    }
    /* Points that do not transform are marked in `valid`. */
    OCTTransformEx(transform, Points, x, y, NULL, valid);
    Arc points[Points];
    Arcs part = {points, 0, Points, 0, 0};
    double south = 90.0, north = -90.0;
    for (int i = 0; i < Points; ++i) {
        if (valid[i] && accepted(x[i], y[i])) {
            addArc(&part, x[i], x[i]);
            south = fmin(south, y[i]), north = fmax(north, y[i]);
        }
    }
    double middle;
    if (coveredMiddle(&part, &middle) != 0)
        return;
    /* The points' arc is symmetric about its middle: its half-length is the
     * farthest point from the middle. */
    double half = 0.0;
    for (size_t i = 0; i < part.count; ++i) {
        const double off = fabs(fmod(points[i].start - middle + 540.0, 360.0) - 180.0);
        half = fmax(half, off);
    }
    addPart(parts, middle - half, middle + half, south, north);
}

/* Each part of a geometry (a multi-polygon's polygons, say) adds its own
 * box: a country split at 180 degrees covers two narrow arcs, not the whole
 * circle its box would span. */
static void addGeometry(Parts* parts, OGRGeometryH geometry, OGRCoordinateTransformationH transform)
{
    if (!geometry || OGR_G_IsEmpty(geometry))
        return;
    if (OGR_GT_IsSubClassOf(wkbFlatten(OGR_G_GetGeometryType(geometry)), wkbGeometryCollection)) {
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
            addGeometry(parts, OGR_G_GetGeometryRef(geometry, i), transform);
        return;
    }
    OGREnvelope box;
    OGR_G_GetEnvelope(geometry, &box);
    addBox(parts, &box, transform);
}

/* Where most of a vector layer lies: the mean direction of its parts'
 * longitudes and the mean of their latitudes, weighted; 0 when they lie to
 * one side. Data all round the Earth gets the middle of the arc its parts
 * cover instead (and the caller's latitude); -1 when they cover the circle. */
static int layerMiddle(OGRLayerH vector, OGRCoordinateTransformationH transform, double* longitude, double* latitude)
{
    Parts parts = {{NULL, 0, 0, 0, 0}, 0.0, 0.0, 0.0, 0.0};
    OGRFeatureH feature;
    OGR_L_ResetReading(vector);
    while (!parts.arcs.failed && (feature = OGR_L_GetNextFeature(vector)) != NULL) {
        addGeometry(&parts, OGR_F_GetGeometryRef(feature), transform);
        OGR_F_Destroy(feature);
    }
    int found = -1;
    if (!parts.arcs.failed && parts.weight > 0.0 && hypot(parts.east, parts.north) >= SPREAD_ROUND * parts.weight) {
        *longitude = atan2(parts.north, parts.east) / RADIANS;
        *latitude = parts.latitude / parts.weight;
        found = 0;
    } else {
        found = coveredMiddle(&parts.arcs, longitude);
    }
    free(parts.arcs.arcs);
    return found;
}

static int centre(const char* path, int layer, double* longitude, double* latitude)
{
    GDALDatasetH dataset
        = GDALOpenEx(path, (layer >= 0 ? GDAL_OF_VECTOR : GDAL_OF_RASTER) | GDAL_OF_READONLY, NULL, NULL, NULL);
    if (!dataset)
        return -1;
    double box[4] = {0}; /* west, south, east, north in the layer's own coordinates */
    OGRSpatialReferenceH own = NULL;
    OGRLayerH vector = NULL;
    int known = 0;
    if (layer >= 0) {
        vector = GDALDatasetGetLayer(dataset, layer);
        OGREnvelope extent;
        if (vector && OGR_L_GetExtent(vector, &extent, 1) == OGRERR_NONE) {
            box[0] = extent.MinX, box[1] = extent.MinY, box[2] = extent.MaxX, box[3] = extent.MaxY;
            own = OGR_L_GetSpatialRef(vector);
            known = 1;
        }
    } else {
        double g[6];
        if (GDALGetGeoTransform(dataset, g) == CE_None) {
            const double w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
            const double x1 = g[0] + w * g[1] + h * g[2], y1 = g[3] + w * g[4] + h * g[5];
            box[0] = fmin(g[0], x1), box[1] = fmin(g[3], y1), box[2] = fmax(g[0], x1), box[3] = fmax(g[3], y1);
            own = GDALGetSpatialRef(dataset);
            known = 1;
        }
    }
    /* Coordinates in degrees are taken as they are. */
    OGRCoordinateTransformationH transform = NULL;
    OGRSpatialReferenceH source = NULL, wgs84 = NULL;
    if (known && own && !OSRIsGeographic(own)) {
        source = OSRClone(own);
        wgs84 = OSRNewSpatialReference(NULL);
        OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
        OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        transform = OSRImportFromEPSG(wgs84, 4326) == OGRERR_NONE ? OCTNewCoordinateTransformation(source, wgs84) : NULL;
        if (!transform)
            known = 0;
    }
    /* Points along the extent's edges and across it, taken to longitude and
     * latitude: a projected extent's corners alone can miss its widest part. */
    enum { Steps = 8, Points = (Steps + 1) * (Steps + 1) };
    double x[Points], y[Points];
    int valid[Points];
    for (int i = 0; i < Points; ++i) {
        x[i] = box[0] + (box[2] - box[0]) * (i % (Steps + 1)) / Steps;
        y[i] = box[1] + (box[3] - box[1]) * (i / (Steps + 1)) / Steps;
        valid[i] = known;
    }
    /* Points that do not transform are marked in `valid`. */
    if (transform)
        OCTTransformEx(transform, Points, x, y, NULL, valid);
    double west = 180.0, south = 90.0, east = -180.0, north = -90.0;
    for (int i = 0; known && i < Points; ++i) {
        if (!valid[i] || !accepted(x[i], y[i]))
            continue;
        west = fmin(west, x[i]), east = fmax(east, x[i]);
        south = fmin(south, y[i]), north = fmax(north, y[i]);
    }
    known = known && west <= east && south <= north;
    if (known) {
        /* A raster, and data all round the Earth, on the extent's middle. */
        *latitude = 0.5 * (south + north);
        if (!vector || layerMiddle(vector, transform, longitude, latitude) != 0)
            *longitude = 0.5 * (west + east);
    }
    if (transform)
        OCTDestroyCoordinateTransformation(transform);
    if (wgs84)
        OSRDestroySpatialReference(wgs84);
    if (source)
        OSRDestroySpatialReference(source);
    GDALClose(dataset);
    return known ? 0 : -1;
}

int layerCentre(const char* path, int layer, double* longitude, double* latitude)
{
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const int status = centre(path, layer, longitude, latitude);
    CPLPopErrorHandler();
    return status;
}
