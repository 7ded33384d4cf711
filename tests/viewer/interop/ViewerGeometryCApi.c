/* A host written in C runs topology, relations, coordinate-system lookups and
 * codecs through the viewer's C functions. */
#include "viewer/interop/VantrelViewerGeometry.h"

#include "tests/support/VantrelCTestCheck.h"

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

static const double squareA[] = {0, 0, 10, 0, 10, 10, 0, 10};
static const double squareB[] = {5, 5, 15, 5, 15, 15, 5, 15};
static const double farSquare[] = {100, 100, 110, 100, 110, 110, 100, 110};

static int isEmptyList(int length, const wchar_t* buffer)
{
    return length == 2 && wcscmp(buffer, L"[]") == 0;
}

static void checkTopologyJson(void* viewer)
{
    wchar_t buffer[4096];
    int length;

    length = VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, squareB, 4, buffer, 4096);
    CHECK(length > 2 && buffer[0] == L'[' && buffer[1] == L'[' && wcsstr(buffer, L"{\"x\":") != NULL);
    /* A ring of two points, a NULL second ring, a null handle: "[]" and 2. */
    CHECK(isEmptyList(VantrelViewer_UnionPolygonsJson(viewer, squareA, 2, squareB, 4, buffer, 4096), buffer));
    CHECK(isEmptyList(VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, NULL, 4, buffer, 4096), buffer));
    CHECK(isEmptyList(VantrelViewer_UnionPolygonsJson(NULL, squareA, 4, squareB, 4, buffer, 4096), buffer));
    CHECK(isEmptyList(VantrelViewer_IntersectionPolygonsJson(viewer, squareA, 4, farSquare, 4, buffer, 4096),
                      buffer));
    CHECK(VantrelViewer_IntersectionPolygonsJson(viewer, squareA, 4, squareB, 4, buffer, 4096) > 2);
    CHECK(VantrelViewer_DifferencePolygonsJson(viewer, squareA, 4, squareB, 4, buffer, 4096) > 2);
    CHECK(VantrelViewer_SymmetricalDifferencePolygonsJson(viewer, squareA, 4, squareB, 4, buffer, 4096) > 2);
    CHECK(VantrelViewer_ConvexHullPolygonJson(viewer, squareA, 4, buffer, 4096) > 2);
    CHECK(VantrelViewer_ConvexHullTwoPolygonsJson(viewer, squareA, 4, farSquare, 4, buffer, 4096) > 2);
    CHECK(isEmptyList(VantrelViewer_ConvexHullPolygonJson(viewer, squareA, -1, buffer, 4096), buffer));

    /* Caller buffer: size query, capacity 1, capacity equal to the length cuts one unit, exact. */
    {
        wchar_t cut[4096];
        const int full = VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, squareB, 4, NULL, 0);
        CHECK(full == length || full > 2);
        CHECK(VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, squareB, 4, cut, 1) == full && cut[0] == L'\0');
        VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, squareB, 4, buffer, 4096);
        CHECK(VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, squareB, 4, cut, full) == full);
        CHECK((int)wcslen(cut) == full - 1 && wmemcmp(cut, buffer, (size_t)full - 1) == 0);
        CHECK(VantrelViewer_UnionPolygonsJson(viewer, squareA, 4, squareB, 4, cut, full + 1) == full);
        CHECK(wcscmp(cut, buffer) == 0);
    }

    /* Lists: counts {3, 0, 4}; an item of 2 fails the whole list. */
    {
        const double xy[] = {0, 0, 4, 0, 0, 4, 1, 1, 5, 1, 5, 5, 1, 5};
        const int good[] = {3, 0, 4};
        const int shortItem[] = {3, 2};
        const int three[] = {4, 3};
        CHECK(isEmptyList(VantrelViewer_UnionPolygonsOnListJson(viewer, xy, good, 3, buffer, 4096), buffer));
        CHECK(isEmptyList(VantrelViewer_UnionPolygonsOnListJson(viewer, xy, shortItem, 2, buffer, 4096), buffer));
        CHECK(VantrelViewer_UnionPolygonsOnListJson(viewer, xy, three, 2, buffer, 4096) > 2);
        CHECK(isEmptyList(VantrelViewer_UnionPolygonsOnListJson(viewer, xy, three, 0, buffer, 4096), buffer));
        CHECK(VantrelViewer_FindAndDeleteLoopsJson(viewer, xy, good, 3, buffer, 4096) > 2);
        CHECK(isEmptyList(VantrelViewer_FindAndDeleteLoopsJson(viewer, xy, NULL, 3, buffer, 4096), buffer));
    }

    /* Polyline repair: mode 7 answers as mode 0. */
    {
        const double line[] = {0, 0, 5, 0, 5, 0, 10, 0};
        const int counts[] = {4};
        wchar_t mode0[512];
        const int l0 = VantrelViewer_FixPolylineJson(viewer, line, counts, 1, 0, mode0, 512);
        CHECK(l0 > 2);
        CHECK(VantrelViewer_FixPolylineJson(viewer, line, counts, 1, 7, buffer, 4096) == l0);
        CHECK(wcscmp(buffer, mode0) == 0);
        CHECK(VantrelViewer_FixPolylineJson(viewer, line, counts, 1, 1, buffer, 4096) > 2);
        CHECK(VantrelViewer_FixPolylineJson(viewer, line, counts, 1, 2, buffer, 4096) > 2);
    }

    CHECK(VantrelViewer_FixPolygonJson(viewer, squareA, 4, buffer, 4096) > 2);
    length = VantrelViewer_SimplifyPolygonRingJson(viewer, squareA, 4, 0.1, buffer, 4096);
    CHECK(length > 2 && buffer[0] == L'[' && buffer[1] == L'{'); /* a flat point list */

    /* Arcs: an other line of one point makes the answer "[]". */
    {
        const double arc[] = {0, 0, 10, 0};
        const double others[] = {10, 0, 20, 0, 30, 30};
        const int goodCounts[] = {2, 1};
        const int oneCount[] = {2};
        CHECK(isEmptyList(VantrelViewer_ArcMakeConnectedJson(viewer, arc, 2, others, goodCounts, 2, buffer, 4096),
                          buffer));
        CHECK(VantrelViewer_ArcMakeConnectedJson(viewer, arc, 2, others, oneCount, 1, buffer, 4096) > 2);
        CHECK(VantrelViewer_ArcSplitOnCrossJson(viewer, arc, 2, others, oneCount, 1, buffer, 4096) >= 2);
        CHECK(VantrelViewer_FindMatchingArcIndex(viewer, arc, 2, arc, oneCount, 1) == 0);
        CHECK(VantrelViewer_FindMatchingArcIndex(viewer, arc, 2, others, oneCount, 1) == -1);
        CHECK(VantrelViewer_FindMatchingArcIndex(viewer, arc, 2, others, goodCounts, 2) == -1);
        CHECK(VantrelViewer_FindMatchingArcIndex(NULL, arc, 2, arc, oneCount, 1) == -1);
    }
    {
        const double cutter[] = {5, -5, 5, 15};
        const double point[] = {5, 5};
        CHECK(VantrelViewer_SplitPolygonByArcJson(viewer, squareA, 4, cutter, 2, buffer, 4096) > 2);
        CHECK(isEmptyList(VantrelViewer_SplitPolygonByArcJson(viewer, squareA, 4, point, 1, buffer, 4096), buffer));
    }
}

static void checkTopologyLayers(void* viewer)
{
    /* Distance 0 and -5 are refused before the engine; segments -3 act as 1. */
    CHECK(VantrelViewer_AddPointBufferLayer(viewer, NULL, 0, 0, 0.0, 8, NULL) == -1);
    CHECK(VantrelViewer_AddPointBufferLayer(viewer, NULL, 0, 0, -5.0, 8, NULL) == -1);
    CHECK(VantrelViewer_AddPointBufferLayer(viewer, NULL, 0, 0, NAN, 8, NULL) == -1);
    CHECK(VantrelViewer_AddPointBufferLayer(viewer, L"  ", 0, 0, 5.0, -3, L"{\"lineWidth\":2}") == 0);
    CHECK(VantrelViewer_AddPolygonUnionLayer(viewer, L" Merged ", squareA, 4, squareB, 4, L"not json") == 0);
    CHECK(VantrelViewer_AddPolygonUnionLayer(viewer, NULL, squareA, 2, squareB, 4, NULL) == -1);
    CHECK(VantrelViewer_AddPolygonIntersectionLayer(viewer, NULL, squareA, 4, farSquare, 4, NULL) == -1);
    CHECK(VantrelViewer_AddPolygonDifferenceLayer(viewer, NULL, squareA, 4, squareB, 4, NULL) == 0);
    CHECK(VantrelViewer_AddPolygonConvexHullLayer(viewer, NULL, squareA, 4, NULL) == 0);
    {
        const double arc[] = {0, 0, 10, 0};
        const double one[] = {3, 3};
        const int oneCount[] = {1};
        CHECK(VantrelViewer_AddArcMakeConnectedLayer(viewer, NULL, arc, 2, one, oneCount, 1, NULL) == -1);
        CHECK(VantrelViewer_AddPolygonSplitByArcLayer(viewer, NULL, squareA, 4, one, 1, NULL) == -1);
    }
    CHECK(VantrelViewer_AddPolygonBufferShape(viewer, squareA, 4, 1.0, 0, NULL));
    CHECK(!VantrelViewer_AddPolygonBufferShape(viewer, squareA, 4, 0.0, 4, NULL));
    CHECK(!VantrelViewer_AddPointBufferShape(NULL, 0, 0, 1.0, 4, NULL));
    CHECK(VantrelViewer_AddPolygonBufferLayer(NULL, NULL, squareA, 4, 1.0, 4, NULL) == -1);
}

static void checkCoordinateSystems(void* viewer)
{
    wchar_t buffer[8192];
    double x = 7, y = 8;
    CHECK(VantrelViewer_CoordinateSystemFromEpsgJson(4326, buffer, 8192) > 0);
    CHECK(wcsstr(buffer, L"\"found\":true") != NULL && wcsstr(buffer, L"\"srid\":4326") != NULL);
    CHECK(wcsstr(buffer, L"\"authName\":\"EPSG\"") != NULL && wcsstr(buffer, L"\"authSrid\":4326") != NULL);
    CHECK(VantrelViewer_CoordinateSystemFromEpsgJson(0, buffer, 8192) > 0);
    CHECK(wcscmp(buffer, L"{\"found\":false,\"srid\":0}") == 0);
    CHECK(VantrelViewer_CoordinateSystemFromAuthorityJson(L"  epsg ", 3857, buffer, 8192) > 0);
    CHECK(wcsstr(buffer, L"\"found\":true") != NULL && wcsstr(buffer, L"\"srid\":3857") != NULL);
    VantrelViewer_CoordinateSystemFromAuthorityJson(L"   ", 3857, buffer, 8192);
    CHECK(wcscmp(buffer, L"{\"error\":\"Authority name is empty.\",\"found\":false}") == 0);
    VantrelViewer_CoordinateSystemFromAuthorityJson(NULL, 1, buffer, 8192);
    CHECK(wcsstr(buffer, L"Authority name is empty.") != NULL);

    VantrelViewer_GetCoordinateSystemInfoJson(viewer, L"EPSG:4326", buffer, 8192);
    CHECK(wcsstr(buffer, L"\"geographic\":true") != NULL && wcsstr(buffer, L"\"epsg\":4326") != NULL);
    VantrelViewer_GetCoordinateSystemInfoJson(viewer, L"no such system", buffer, 8192);
    CHECK(wcscmp(buffer, L"{\"error\":\"CRS lookup returned no result\"}") == 0);
    VantrelViewer_GetCoordinateSystemInfoJson(NULL, L"EPSG:4326", buffer, 8192);
    CHECK(wcscmp(buffer, L"{\"error\":\"Viewer and CRS definition are required\"}") == 0);

    CHECK(VantrelViewer_SetCoordinateSystemPreset(viewer, L" WebMercator "));
    CHECK(!VantrelViewer_SetCoordinateSystemPreset(viewer, L"4269"));
    CHECK(!VantrelViewer_SetCoordinateSystemPreset(viewer, NULL));
    CHECK(!VantrelViewer_SetCoordinateSystemPreset(NULL, L"wgs84"));
    CHECK(VantrelViewer_SetLayerCoordinateSystemPreset(viewer, 0, L"mollweide"));
    CHECK(!VantrelViewer_SetLayerCoordinateSystemPreset(viewer, -1, L"wgs84"));
    CHECK(!VantrelViewer_SetLayerCoordinateSystemPreset(viewer, 1000, L"wgs84"));

    CHECK(VantrelViewer_TransformPoint(4326, 3857, 0, 0, &x, &y) && fabs(x) < 1e-6 && fabs(y) < 1e-6);
    x = 7;
    y = 8;
    CHECK(!VantrelViewer_TransformPoint(0, 3857, 1, 1, &x, &y) && x == 7 && y == 8);
    CHECK(!VantrelViewer_TransformPoint(4326, 3857, 1, 1, NULL, &y));

    {
        double sx = 0, sy = 0, wx = 0, wy = 0;
        CHECK(VantrelViewer_WorldToScreen(viewer, 3, 4, &sx, &sy));
        CHECK(VantrelViewer_ScreenToWorld(viewer, sx, sy, &wx, &wy));
        CHECK(!VantrelViewer_ScreenToWorld(viewer, 1, 1, NULL, &wy));
        CHECK(!VantrelViewer_WorldToScreen(NULL, 1, 1, &sx, &sy));
    }
}

static void checkRelations(void* viewer)
{
    wchar_t buffer[2048];
    CHECK(VantrelViewer_RelatePolygonRings(viewer, squareA, 4, squareA, 4, buffer, 2048) == 9);
    CHECK(wcscmp(buffer, L"T*F**FFF*") == 0);
    CHECK(VantrelViewer_RelatePolygonRingsPattern(viewer, squareA, 4, squareA, 4, L"T*F**FFF*"));
    CHECK(VantrelViewer_RelatePolygonRings(viewer, squareA, 4, farSquare, 4, buffer, 2048) == 9);
    CHECK(wcscmp(buffer, L"FF*FF****") == 0);
    CHECK(!VantrelViewer_RelatePolygonRingsPattern(viewer, squareA, 4, farSquare, 4, L"T"));
    CHECK(VantrelViewer_RelatePolygonRingsPattern(viewer, squareA, 4, farSquare, 4, L"F"));
    CHECK(VantrelViewer_RelatePolygonRingsPattern(viewer, squareA, 4, farSquare, 4, L""));
    CHECK(!VantrelViewer_RelatePolygonRingsPattern(viewer, squareA, 4, farSquare, 4, NULL));
    CHECK(VantrelViewer_RelatePolygonRings(viewer, squareA, 2, squareA, 4, buffer, 2048) == 0 && buffer[0] == 0);
    CHECK(VantrelViewer_RelatePolylines(viewer, squareA, 2, squareB, 2, buffer, 2048) == 9);
    CHECK(VantrelViewer_CheckPolygonRing(viewer, squareA, 4));
    CHECK(!VantrelViewer_CheckPolygonRing(viewer, squareA, 2));

    VantrelViewer_EvaluateSpatialRelationJson(viewer, L"  point (1 1)", L"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))",
                                              buffer, 2048);
    CHECK(wcsstr(buffer, L"\"within\":true") != NULL && wcsstr(buffer, L"\"matrix\":") != NULL);
    VantrelViewer_EvaluateSpatialRelationJson(viewer, L"MULTIPOINT ((1 1))", L"POINT (1 1)", buffer, 2048);
    CHECK(wcscmp(buffer, L"{\"error\":\"Expected POINT, LINESTRING or POLYGON WKT\"}") == 0);
    VantrelViewer_EvaluateSpatialRelationJson(NULL, L"POINT (1 1)", L"POINT (1 1)", buffer, 2048);
    CHECK(wcscmp(buffer, L"{\"error\":\"Viewer is required\"}") == 0);

    CHECK(VantrelViewer_GetPolylineCrossingsJson(viewer, squareA, 2, squareB, 2, buffer, 2048) >= 2);
    CHECK(VantrelViewer_GetPolylineCrossingsJson(viewer, squareA, 1, squareB, 2, buffer, 2048) == 2);
    VantrelViewer_GetLinePointToleranceInfoJson(viewer, squareA, 2, 5, 0, -1, buffer, 2048);
    CHECK(wcsstr(buffer, L"\"tolerance\":0") != NULL);
    CHECK(VantrelViewer_GetLinePointToleranceInfoJson(viewer, squareA, 1, 5, 0, 1, buffer, 2048) == 2);
    VantrelViewer_GetPolygonCentroidInfoJson(viewer, squareA, 4, buffer, 2048);
    CHECK(wcsstr(buffer, L"\"centroid\":{\"x\":5,\"y\":5}") != NULL);
    CHECK(VantrelViewer_GetPolygonCentroidInfoJson(viewer, squareA, 2, buffer, 2048) == 2);

    VantrelViewer_GetExtentOperationsJson(
        viewer, L"{\"a\":[0,0,10,10],\"b\":[5,5,20,20],\"point\":[10,10],\"inflate\":[1,2]}", buffer, 2048);
    CHECK(wcscmp(buffer, L"{\"center\":{\"x\":5,\"y\":5},\"containsPoint\":true,\"expanded\":[0,0,20,20],"
                         L"\"height\":10,\"inflated\":[-1,-2,11,12],\"intersects\":true,\"width\":10}")
          == 0);
    {
        struct {
            const wchar_t* request;
            const wchar_t* error;
        } rows[] = {
            {L"{\"a\":[10,0,0,10],\"b\":[5,5,20,20],\"point\":[1,1],\"inflate\":[1,2]}", L"Extent bounds are reversed"},
            {L"{\"a\":[0,0,10],\"b\":[5,5,20,20],\"point\":[1,1],\"inflate\":[1,2]}", L"Invalid coordinate count"},
            {L"{\"a\":[0,0,10,10],\"b\":[5,5,20,20],\"point\":[1,1]}", L"Invalid coordinate count"},
            {L"{\"a\":[0,\"0\",10,10],\"b\":[5,5,20,20],\"point\":[1,1],\"inflate\":[1,2]}",
             L"Coordinates must be finite numbers"},
            {L"not json", L"Invalid coordinate count"},
            {NULL, L"Invalid coordinate count"},
        };
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            VantrelViewer_GetExtentOperationsJson(viewer, rows[i].request, buffer, 2048);
            CHECK(wcsstr(buffer, rows[i].error) != NULL);
        }
    }
}

static void checkCodecs(void* viewer)
{
    wchar_t buffer[2048];
    unsigned char bytes[64];
    double x = 9, y = 9;
    const unsigned char expected[21] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};

    /* WKB point (1, 2): 21 bytes; capacity 5 copies 5 and still answers 21. */
    memset(bytes, 0xAA, sizeof bytes);
    CHECK(VantrelViewer_WriteWkbPoint(viewer, 1, 2, bytes, 64) == 21);
    CHECK(memcmp(bytes, expected, 21) == 0 && bytes[21] == 0xAA);
    memset(bytes, 0xAA, sizeof bytes);
    CHECK(VantrelViewer_WriteWkbPoint(viewer, 1, 2, bytes, 5) == 21);
    CHECK(memcmp(bytes, expected, 5) == 0 && bytes[5] == 0xAA);
    CHECK(VantrelViewer_WriteWkbPoint(viewer, 1, 2, NULL, 0) == 21);
    CHECK(VantrelViewer_WriteWkbPoint(viewer, NAN, 2, bytes, 64) == 0);
    CHECK(VantrelViewer_WriteWkbPoint(NULL, 1, 2, bytes, 64) == 0);
    CHECK(VantrelViewer_ReadWkbPoint(viewer, expected, 21, &x, &y) && x == 1 && y == 2);
    x = 9;
    CHECK(!VantrelViewer_ReadWkbPoint(viewer, expected, 0, &x, &y) && x == 9);
    CHECK(!VantrelViewer_ReadWkbPoint(viewer, expected, 20, &x, &y) && x == 9);
    CHECK(!VantrelViewer_ReadWkbPoint(viewer, NULL, 21, &x, &y));

    CHECK(!VantrelViewer_ReadWktPoint(viewer, L"POINT EMPTY", &x, &y) && x == 9);
    CHECK(VantrelViewer_ReadWktPoint(viewer, L"POINT (3 4)", &x, &y) && x == 3 && y == 4);
    CHECK(VantrelViewer_ReadGeoJsonPoint(viewer, L"{\"type\":\"Point\",\"coordinates\":[5,6]}", &x, &y) && x == 5);
    CHECK(!VantrelViewer_ReadGeoJsonPoint(viewer, L"{\"type\":\"LineString\",\"coordinates\":[[5,6],[1,1]]}", &x, &y));
    CHECK(!VantrelViewer_ReadGeoJsonPoint(viewer, NULL, &x, &y));

    VantrelViewer_ReadGeoJsonGeometryJson(viewer, L"{\"type\":\"Point\",\"coordinates\":[1,2]}", buffer, 2048);
    CHECK(wcscmp(buffer, L"{\"parts\":[[{\"x\":1,\"y\":2}]],\"shapeClass\":\"Point\"}") == 0);
    CHECK(VantrelViewer_ReadGeoJsonGeometryJson(viewer, L"{oops", buffer, 2048) == 2 && wcscmp(buffer, L"{}") == 0);
    CHECK(VantrelViewer_ReadWkbGeometryJson(viewer, expected, 21, buffer, 2048) > 2);
    CHECK(VantrelViewer_ReadWkbGeometryJson(viewer, expected, -4, buffer, 2048) == 2);
    VantrelViewer_ReadGeoJsonLineStringJson(
        viewer, L"{\"type\":\"MultiLineString\",\"coordinates\":[[[0,0],[1,1]],[[2,2],[3,3]]]}", buffer, 2048);
    CHECK(wcscmp(buffer, L"[{\"x\":0,\"y\":0},{\"x\":1,\"y\":1},{\"x\":2,\"y\":2},{\"x\":3,\"y\":3}]") == 0);
    CHECK(VantrelViewer_ReadWktLineStringJson(viewer, L"LINESTRING (0 0, 1 1)", buffer, 2048) > 2);
    CHECK(VantrelViewer_ReadWktPolygonJson(viewer, L"POLYGON ((0 0, 1 0, 1 1, 0 0))", false, buffer, 2048) > 2);
    CHECK(VantrelViewer_ReadWktPolygonJson(viewer, L"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)),((5 5, 6 5, 6 6, 5 5)))",
                                           true, buffer, 2048)
          > 2);
    CHECK(VantrelViewer_ReadWktPolygonJson(viewer, L"garbage", false, buffer, 2048) == 2);
    CHECK(VantrelViewer_ReadGeoJsonPolygonJson(viewer, L"{\"type\":\"Point\",\"coordinates\":[1,2]}", buffer, 2048)
          == 2);

    CHECK(VantrelViewer_WriteWktLineString(viewer, squareA, 1, buffer, 2048) == 0 && buffer[0] == 0);
    CHECK(VantrelViewer_WriteWktLineString(viewer, squareA, 2, buffer, 2048) > 0);
    CHECK(wcscmp(buffer, L"LINESTRING (0 0, 10 0)") == 0);
    CHECK(VantrelViewer_WriteGeoJsonPoint(viewer, NAN, 1, buffer, 2048) == 0);
    CHECK(VantrelViewer_WriteWktPoint(viewer, INFINITY, 1, buffer, 2048) == 0);
    CHECK(VantrelViewer_WriteWktPoint(viewer, -0.0, 1.5, buffer, 2048) > 0 && wcscmp(buffer, L"POINT (0 1.5)") == 0);
    {
        const int counts[] = {4};
        const int none[] = {0};
        CHECK(VantrelViewer_WriteWktPolygon(viewer, squareA, counts, 1, buffer, 2048) > 0);
        CHECK(wcscmp(buffer, L"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))") == 0);
        CHECK(VantrelViewer_WriteWktPolygon(viewer, squareA, none, 1, buffer, 2048) == 0);
        CHECK(VantrelViewer_WriteWkbPolygon(viewer, squareA, counts, 1, bytes, 64) == 93);
        CHECK(VantrelViewer_WriteGeoJsonPolygon(viewer, squareA, counts, 1, buffer, 2048) > 0);
        CHECK(VantrelViewer_WriteGeoJsonLineString(viewer, squareA, 2, buffer, 2048) > 0);
        CHECK(VantrelViewer_WriteWkbLineString(viewer, squareA, 2, bytes, 64) == 41);
    }
    /* The last shape of the layer added last (position 0). */
    CHECK(VantrelViewer_WriteLayerLastShapeWkt(viewer, 0, buffer, 2048) > 0);
    CHECK(wcsncmp(buffer, L"POLYGON ((", 10) == 0);
    CHECK(VantrelViewer_WriteLayerLastShapeGeoJson(viewer, 0, buffer, 2048) > 0);
    CHECK(VantrelViewer_WriteLayerLastShapeWkb(viewer, 0, bytes, 64) > 0);
    CHECK(VantrelViewer_WriteLayerLastShapeWkt(viewer, 999, buffer, 2048) == 0);
    CHECK(VantrelViewer_WriteLayerLastShapeWkb(NULL, 0, bytes, 64) == 0);
}

int main(void)
{
    void* viewer = VantrelViewer_Create(200, 200);
    CHECK(viewer != NULL);
    checkTopologyJson(viewer);
    checkTopologyLayers(viewer);
    checkCoordinateSystems(viewer);
    checkRelations(viewer);
    checkCodecs(viewer);
    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();
    CHECK(VantrelViewer_ShutdownApplication());
    return vantrelCheckFailures() != 0;
}
