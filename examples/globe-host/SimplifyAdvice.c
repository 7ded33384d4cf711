/*
 * A simplified copy that loads: the least tolerance whose copy, simplified
 * as ogr2ogr -simplify does, fits (ToleranceSearch). Where none fits, a
 * layer of features of many parts is split and an area of its parts cut
 * that fits, counted on a ladder of squares around its centres.
 */
#define _XOPEN_SOURCE 700

#include "examples/globe-host/SimplifyAdvice.h"
#include "examples/globe-host/ToleranceSearch.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* Squares an area may be cut to: half sides from the extent's larger side
 * over sqrt(2), each sqrt(2) smaller. */
#define RUNGS 48
/* Tolerances searched: down from the extent's larger side by this factor. */
#define FINEST_TOLERANCE (1.0 / (1 << 24))
/* Runs of -explodecollections a split advice chains at most. */
#define MAX_SPLITS 4

/* Centres an area of the split copy may be cut around: the extent's, and
 * the first part's (which an area around the extent's centre may miss). */
#define CENTRES 2

typedef struct Ladder {
    double cell[RUNGS];        /* half side of each rung's square */
    long long coordinates;     /* the layer's */
    int collections;           /* a feature holds several parts */
    int nesting;               /* collections within collections, at most */
    long long largestPart;     /* coordinates of the largest part no split divides */
    int centres;               /* centres known so far */
    double centreX[CENTRES], centreY[CENTRES];
    /* Coordinates of the parts whose box meets the square of half side
     * cell[k] around each centre: at least what ogr2ogr -spat selects. */
    long long within[CENTRES][RUNGS];
} Ladder;

/* A part no split divides, counted in the squares around each centre
 * whose half side reaches its box (the first part's centre is the last
 * centre). */
static void addPart(Ladder* ladder, OGRGeometryH part, long long points)
{
    OGREnvelope box;
    OGR_G_GetEnvelope(part, &box);
    if (ladder->centres < CENTRES) {
        ladder->centreX[ladder->centres] = 0.5 * (box.MinX + box.MaxX);
        ladder->centreY[ladder->centres] = 0.5 * (box.MinY + box.MaxY);
        ++ladder->centres;
    }
    for (int c = 0; c < ladder->centres; ++c) {
        const double x = ladder->centreX[c], y = ladder->centreY[c];
        const double gap = fmax(fmax(box.MinX - x, x - box.MaxX), fmax(box.MinY - y, y - box.MaxY));
        for (int k = 0; k < RUNGS && ladder->cell[k] >= gap; ++k)
            ladder->within[c][k] += points;
    }
}

/* `depth`: the collections around this geometry; `inPart`: whether it is a
 * ring of a polygon already counted as a part. */
static void addGeometry(Ladder* ladder, OGRGeometryH geometry, int depth, int inPart)
{
    const int parts = OGR_G_GetGeometryCount(geometry);
    const int collection = parts > 0 && wkbFlatten(OGR_G_GetGeometryType(geometry)) != wkbPolygon;
    if (parts > 1 && collection)
        ladder->collections = 1;
    if (collection && depth + 1 > ladder->nesting)
        ladder->nesting = depth + 1;
    if (!collection && !inPart) {
        const long long points = geometryPointCount(geometry);
        if (points > ladder->largestPart)
            ladder->largestPart = points;
        addPart(ladder, geometry, points);
    }
    if (parts == 0) {
        ladder->coordinates += OGR_G_GetPointCount(geometry);
        return;
    }
    for (int i = 0; i < parts; ++i)
        addGeometry(ladder, OGR_G_GetGeometryRef(geometry, i), depth + collection, !collection);
}

/* A layer name GeoPackage takes for the copy: letters, digits and "_" of
 * `name`, starting with a letter and not with "gpkg" or "sqlite" (which
 * GeoPackage keeps for itself). */
static void copyLayerName(const char* name, char* out, size_t capacity)
{
    size_t n = 0;
    for (const char* c = name; *c && n + 1 < capacity && n < 60; ++c) {
        const int keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (keep || (n > 0 && out[n - 1] != '_'))
            out[n++] = keep ? *c : '_';
    }
    while (n > 0 && out[n - 1] == '_')
        --n;
    out[n] = '\0';
    const int letter = (out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z');
    if (!letter || strncasecmp(out, "gpkg", 4) == 0 || strncasecmp(out, "sqlite", 6) == 0) {
        char kept[128];
        snprintf(kept, sizeof kept, "%s", out);
        snprintf(out, capacity, "layer%s%s", kept[0] ? "_" : "", kept);
    }
}

/* A word for the shell: as it is when it holds nothing the shell reads,
 * else in single quotes. A relative path starting with "-" is kept from
 * reading as an option. */
static void shellWord(const char* word, int isPath, char* out, size_t capacity)
{
    const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+,:@%=";
    const char* lead = isPath && word[0] == '-' ? "./" : "";
    if (word[0] && strspn(word, plain) == strlen(word)) {
        snprintf(out, capacity, "%s%s", lead, word);
        return;
    }
    size_t n = (size_t)snprintf(out, capacity, "%s'", lead);
    for (const char* c = word; *c && n + 5 < capacity; ++c) {
        if (*c == '\'') {
            memcpy(out + n, "'\\''", 4);
            n += 4;
        } else {
            out[n++] = *c;
        }
    }
    snprintf(out + n, capacity - n, "'");
}

/* <folder>/<stem>-simplified.gpkg beside `path` (<stem>-layer<N>-simplified
 * for layer N of a file of several, so that each has its own copy): the stem
 * is the name without its last extension, so the copy's name differs from
 * the file's in the same folder and is never the file itself. */
static void copyPath(const char* path, int layer, const char* kind, char* out, size_t capacity)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = strrchr(name, '.');
    const size_t stem = (size_t)((dot && dot != name ? dot : name + strlen(name)) - path);
    if (layer < 0)
        snprintf(out, capacity, "%.*s-%s.gpkg", (int)stem, path, kind);
    else
        snprintf(out, capacity, "%.*s-layer%d-%s.gpkg", (int)stem, path, layer, kind);
}

/* GDAL reads a CSV file's coordinates from the columns the globe names
 * (its open options), and so must the copy's ogr2ogr. */
static const char* const csvOpenOptions[] = {
    "AUTODETECT_TYPE=YES",
    "GEOM_POSSIBLE_NAMES=WKT,wkt,geometry,geom,the_geom,mygeom,*geometry,*geom*",
    "X_POSSIBLE_NAMES=x,X,lon,Lon,LON,longitude,Longitude,LONGITUDE,coordx,CoordX,POINT_X,POINT_X*",
    "Y_POSSIBLE_NAMES=y,Y,lat,Lat,LAT,latitude,Latitude,LATITUDE,coordy,CoordY,POINT_Y,POINT_Y*",
    "KEEP_GEOM_COLUMNS=YES",
    NULL,
};

static int isCsvPath(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot && !strchr(dot, '/') && strcasecmp(dot, ".csv") == 0;
}

/* " -oo NAME=value ..." for a CSV source ("" otherwise); the copy does not
 * keep the geometry's text as a column of its own. */
static void sourceOpenOptions(const char* path, char* out, size_t capacity)
{
    out[0] = '\0';
    if (!isCsvPath(path))
        return;
    size_t used = 0;
    for (const char* const* option = csvOpenOptions; *option && used < capacity; ++option) {
        char word[512];
        const int keep = strncmp(*option, "KEEP_GEOM_COLUMNS=", 18) == 0;
        shellWord(keep ? "KEEP_GEOM_COLUMNS=NO" : *option, 0, word, sizeof word);
        used += (size_t)snprintf(out + used, capacity - used, " -oo %s", word);
    }
}

/* "ogr2ogr [options] <copy> <path> [layer]" for a copy of `kind` of layer
 * `layer` of `dataset`, under a layer name GeoPackage takes. A part keeps
 * its feature's FID, which a split repeats and GeoPackage refuses, and a
 * source's FIDs may be ones GeoPackage refuses too: the copy numbers its
 * features afresh (-unsetFid). */
static void copyCommand(GDALDatasetH dataset, OGRLayerH source, const char* path, int layer, const char* kind,
                        const char* options, char* command, size_t capacity)
{
    char copy[4096], input[4096], output[4096], name[1024] = "", layerName[128], copyName[160], open[1024];
    /* One layer of several is named; its copy holds only it. */
    const int several = GDALDatasetGetLayerCount(dataset) > 1;
    copyPath(path, several ? layer : -1, kind, copy, sizeof copy);
    shellWord(path, 1, input, sizeof input);
    shellWord(copy, 1, output, sizeof output);
    if (several) {
        name[0] = ' ';
        shellWord(OGR_L_GetName(source), 0, name + 1, sizeof name - 1);
    }
    /* The source's layer name may be one GeoPackage refuses ("(copy)"). */
    copyLayerName(OGR_L_GetName(source), layerName, sizeof layerName);
    shellWord(layerName, 0, copyName, sizeof copyName);
    sourceOpenOptions(path, open, sizeof open);
    snprintf(command, capacity, "ogr2ogr%s%s -unsetFid -nln %s %s %s%s", open, options, copyName, output, input,
             name);
}

/* Split `level` of `levels` reads the copy of the one before
 * (<stem>-parts<level - 1>.gpkg) and writes <stem>-parts<level>.gpkg, the
 * last <stem>-parts.gpkg, with fresh FIDs (a part keeps its feature's);
 * `command` becomes the chain of runs. */
static void splitAgain(GDALDatasetH dataset, const char* path, int layer, int level, int levels, char* command,
                       size_t capacity)
{
    const int several = GDALDatasetGetLayerCount(dataset) > 1;
    char previous[32], next[32], from[4096], to[4096], input[4096], output[4096];
    snprintf(previous, sizeof previous, "parts%d", level - 1);
    snprintf(next, sizeof next, level == levels ? "parts" : "parts%d", level);
    copyPath(path, several ? layer : -1, previous, from, sizeof from);
    copyPath(path, several ? layer : -1, next, to, sizeof to);
    shellWord(from, 1, input, sizeof input);
    shellWord(to, 1, output, sizeof output);
    const size_t used = strlen(command);
    snprintf(command + used, capacity - used, " && ogr2ogr -explodecollections -unsetFid %s %s", output, input);
}

/* A bound rounded towards `inward` at a few digits of `scale`, for print:
 * the square printed lies within the one counted. */
static double roundedInward(double value, double inward, double scale)
{
    const double step = pow(10.0, floor(log10(scale)) - 3.0);
    return inward > value ? ceil(value / step) * step : floor(value / step) * step;
}

/* The largest square around the extent's centre whose parts fit the
 * budget (else around the first part's), appended to the split's chain as
 * the cut of its copy (<stem>-area.gpkg); 0 when no square holds some
 * parts and fits. */
static int cutArea(const Ladder* ladder, GDALDatasetH dataset, const char* path, int layer, long long budget,
                   char* command, size_t capacity)
{
    for (int c = 0; c < ladder->centres; ++c) {
        for (int k = 0; k < RUNGS; ++k) {
            if (ladder->within[c][k] <= 0 || ladder->within[c][k] > budget)
                continue;
            const int several = GDALDatasetGetLayerCount(dataset) > 1;
            char from[4096], to[4096], input[4096], output[4096];
            copyPath(path, several ? layer : -1, "parts", from, sizeof from);
            copyPath(path, several ? layer : -1, "area", to, sizeof to);
            shellWord(from, 1, input, sizeof input);
            shellWord(to, 1, output, sizeof output);
            const double x = ladder->centreX[c], y = ladder->centreY[c], half = ladder->cell[k];
            const size_t used = strlen(command);
            snprintf(command + used, capacity - used, " && ogr2ogr -spat %.10g %.10g %.10g %.10g %s %s",
                     roundedInward(x - half, x, half), roundedInward(y - half, y, half),
                     roundedInward(x + half, x, half), roundedInward(y + half, y, half), output, input);
            return 1;
        }
    }
    return 0;
}

int simplifyAdvice(const char* path, int layer, int lonLat, long long budget, char* command, size_t capacity,
                   long long* coordinates, int* collections)
{
    *coordinates = 0;
    *collections = 0;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    /* Opened as the globe opens it: a CSV file's coordinates from its columns. */
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, NULL,
                                      isCsvPath(path) ? csvOpenOptions : NULL, NULL);
    OGRLayerH source = dataset && layer < GDALDatasetGetLayerCount(dataset) ? GDALDatasetGetLayer(dataset, layer)
                                                                            : NULL;
    /* The globe reads a CSV file without a coordinate system of its own as
     * longitude and latitude, and so must the copy. */
    if (source && isCsvPath(path) && !OGR_L_GetSpatialRef(source))
        lonLat = 1;
    OGREnvelope extent;
    int result = -1;
    if (source && OGR_L_GetExtent(source, &extent, 1) == OGRERR_NONE) {
        Ladder* ladder = calloc(1, sizeof *ladder);
        const double side = fmax(extent.MaxX - extent.MinX, extent.MaxY - extent.MinY);
        if (ladder && side > 0 && isfinite(side)) {
            ladder->centreX[0] = 0.5 * (extent.MinX + extent.MaxX);
            ladder->centreY[0] = 0.5 * (extent.MinY + extent.MaxY);
            ladder->centres = 1;
            for (int k = 0; k < RUNGS; ++k)
                ladder->cell[k] = side * pow(2.0, -0.5 * (k + 1));
            OGRFeatureH feature;
            OGR_L_ResetReading(source);
            while ((feature = OGR_L_GetNextFeature(source)) != NULL) {
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
                if (geometry)
                    addGeometry(ladder, geometry, 0, 0);
                OGR_F_Destroy(feature);
            }
            *coordinates = ladder->coordinates;
        }
        double tolerance = 0.0;
        const int fits = ladder && side > 0 && isfinite(side)
                         && leastFittingTolerance(source, ladder->collections, budget, ladder->coordinates,
                                                  side * FINEST_TOLERANCE, side, &tolerance) == 0;
        if (ladder)
            *collections = ladder->collections;
        result = 1;
        if (fits) {
            char options[128];
            snprintf(options, sizeof options, "%s%s -simplify %.2g", lonLat ? " -a_srs EPSG:4326" : "",
                     ladder->collections ? " -explodecollections" : "", tolerance);
            copyCommand(dataset, source, path, layer, "simplified", options, command, capacity);
            result = 0;
        } else if (ladder && ladder->largestPart > budget) {
            /* An area selects whole parts, and the largest alone is past
             * the limit (the seas' world ocean): no copy of either kind loads. */
            *coordinates = ladder->coordinates;
            result = 3;
        } else if (ladder && ladder->collections) {
            /* An area selects whole features: a collection is split first,
             * and its parts' copy cut by area (no tolerance fits the parts
             * either: the count above simplified them split). */
            /* ogr2ogr splits one level of collections a run (the seas: one
             * collection of one multipolygon), so a nested layer takes more. */
            const int levels = ladder->nesting > MAX_SPLITS ? MAX_SPLITS : ladder->nesting;
            copyCommand(dataset, source, path, layer, levels > 1 ? "parts1" : "parts",
                        lonLat ? " -a_srs EPSG:4326 -explodecollections" : " -explodecollections", command,
                        capacity);
            for (int level = 2; level <= levels; ++level)
                splitAgain(dataset, path, layer, level, levels, command, capacity);
            result = cutArea(ladder, dataset, path, layer, budget, command, capacity) ? 2 : 4;
        }
        free(ladder);
    }
    if (dataset)
        GDALClose(dataset);
    CPLPopErrorHandler();
    return result;
}
