/* A host written in C draws its own layers and shapes, manages attributes,
 * hit-tests a GeoPackage and an in-memory point layer and drives the
 * selection through the viewer's C functions. */
#define _POSIX_C_SOURCE 200809L

#include "viewer/interop/VantrelViewer.h"

#include "ShapesCApiTestViewer.h"
#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum { Capacity = 8192 };

static int contains(const wchar_t* text, const wchar_t* part)
{
    return wcsstr(text, part) != NULL;
}

static int layerNamed(void* viewer, int index, const wchar_t* name)
{
    wchar_t buffer[128];
    testViewerLayerName(viewer, index, buffer, 128);
    return wcscmp(buffer, name) == 0;
}

/* Two parcels in a projected system: alpha (50..150) and beta (200..300), both y 50..150. */
static int makeParcels(const char* folder)
{
    char path[512];
    snprintf(path, sizeof path, "%s/parcels.geojson", folder);
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fputs("{\"type\":\"FeatureCollection\",\"features\":["
          "{\"type\":\"Feature\",\"properties\":{\"name\":\"alpha\",\"pop\":10},"
          "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[50,50],[150,50],[150,150],[50,150],[50,50]]]}},"
          "{\"type\":\"Feature\",\"properties\":{\"name\":\"beta\",\"pop\":20},"
          "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[200,50],[300,50],[300,150],[200,150],[200,50]]]}}"
          "]}",
          file);
    fclose(file);
    char command[2048];
    snprintf(command, sizeof command,
             "ogr2ogr -q -f GPKG '%s/Parcels.gpkg' '%s/parcels.geojson' -nln Parcels -a_srs EPSG:3857", folder,
             folder);
    return vantrelRunCommand(command);
}

static void checkNullHandles(void)
{
    const double xy[] = {0, 0, 1, 1, 2, 0};
    const int counts[] = {3};
    wchar_t buffer[64];
    CHECK(VantrelViewer_AddPointLayer(NULL, NULL, xy, 3, NULL) == -1);
    CHECK(VantrelViewer_AddAttributedPointLayer(NULL, NULL, xy, 1, L"[{}]", NULL, 4326) == -1);
    CHECK(VantrelViewer_AddPolylineLayer(NULL, NULL, xy, counts, 1, NULL) == -1);
    CHECK(VantrelViewer_AddPolygonLayer(NULL, NULL, xy, counts, 1, NULL) == -1);
    CHECK(VantrelViewer_AddFixedPolylineLayer(NULL, NULL, xy, counts, 1, 0, NULL) == -1);
    CHECK(VantrelViewer_AddEmptyVectorLayer(NULL, NULL, 1, NULL) == -1);
    CHECK(!VantrelViewer_AddPointShape(NULL, 1, 2, NULL));
    CHECK(!VantrelViewer_AddPolylineShape(NULL, xy, 3, NULL));
    CHECK(!VantrelViewer_AddPolygonShape(NULL, xy, 3, NULL));
    CHECK(!VantrelViewer_AddPolygonShapeWithAttributes(NULL, xy, 3, NULL, NULL));
    CHECK(!VantrelViewer_AddPolygonPartsShape(NULL, xy, counts, 1, NULL));
    CHECK(!VantrelViewer_AddPolygonPartsShapeWithAttributes(NULL, xy, counts, 1, NULL, NULL));
    CHECK(!VantrelViewer_AddWktShape(NULL, L"POINT (1 2)"));
    CHECK(!VantrelViewer_AddTextShape(NULL, 1, 2, L"a", NULL));
    VantrelViewer_ClearShapes(NULL);
    CHECK(!VantrelViewer_AddLayerAttributeDefinition(NULL, 0, L"a", 0, 0, 0));
    CHECK(VantrelViewer_GetLayerAttributeDefinitionsJson(NULL, 0, buffer, 64) == 2 && wcscmp(buffer, L"[]") == 0);
    CHECK(VantrelViewer_GetLayerFeatureAttributesJson(NULL, 0, 0, buffer, 64) == 2 && wcscmp(buffer, L"{}") == 0);
    CHECK(VantrelViewer_GetDefaultAttributesForLayerJson(NULL, 0, buffer, 64) == 2 && wcscmp(buffer, L"{}") == 0);
    CHECK(VantrelViewer_GetLayerShapeType(NULL, 0) == 0);
    CHECK(VantrelViewer_HitTestFeaturesJson(NULL, 0, 0, 1, buffer, 64) == 2 && wcscmp(buffer, L"[]") == 0);
    CHECK(VantrelViewer_HitTestFeaturesAtJson(NULL, 0, 0, 1, buffer, 64) == 2 && wcscmp(buffer, L"[]") == 0);
    CHECK(VantrelViewer_HitTestTopFeatureAtJson(NULL, 0, 0, 1, buffer, 64) == 2 && wcscmp(buffer, L"{}") == 0);
    CHECK(VantrelViewer_HitTestFeaturesInExtentJson(NULL, 0, 0, 1, 1, buffer, 64) == 2
          && wcscmp(buffer, L"[]") == 0);
    CHECK(VantrelViewer_HitTestFeatureCountInExtent(NULL, 0, 0, 1, 1) == 0);
    CHECK(VantrelViewer_HitTestFeaturesInScreenRectJson(NULL, 0, 0, 1, 1, buffer, 64) == 2
          && wcscmp(buffer, L"[]") == 0);
    CHECK(!VantrelViewer_SelectTopFeatureAt(NULL, 0, 0, 6));
    CHECK(!VantrelViewer_AddTopFeatureToSelectionAt(NULL, 0, 0, 6));
    CHECK(!VantrelViewer_ToggleTopFeatureSelectionAt(NULL, 0, 0, 6));
    CHECK(!VantrelViewer_SelectFeatureHit(NULL, 0, 0, 1, 0, 1, 1));
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(NULL, 0, 0, 10, 10, 0) == 0);
    VantrelViewer_ClearSelectedFeatures(NULL);
    CHECK(VantrelViewer_GetSelectedFeatureCount(NULL) == 0);
    CHECK(VantrelViewer_GetSelectedFeaturesJson(NULL, buffer, 64) == 2 && wcscmp(buffer, L"[]") == 0);
    CHECK(!VantrelViewer_ZoomToSelectedFeatures(NULL));
}

/* Every Add function with good input, then a table of bad input that adds nothing. */
static void checkLayers(void* viewer)
{
    const double points[] = {10, 10, 20, 20, 30, 30};
    const double sevenPoints[] = {0, 0, 4, 0, 0, 4, 10, 10, 14, 10, 14, 14, 10, 14};
    const int threeZeroFour[] = {3, 0, 4};
    const double twoFour[] = {0, 0, 1, 1, 10, 10, 14, 10, 14, 14, 10, 14};
    const int twoThenFour[] = {2, 4};
    const int twoTwo[] = {2, 2};
    const double wiggle[] = {0, 0, 5, 0, 5, 0, 10, 0};
    const int wiggleCounts[] = {4};
    wchar_t buffer[Capacity];

    const int start = testViewerLayerCount(viewer);
    CHECK(VantrelViewer_AddPointLayer(viewer, L"   ", points, 3, L"{\"pointSize\":4}") == 0);
    CHECK(layerNamed(viewer, 0, L"Points") && testViewerLayerFeatureCount(viewer, 0) == 3);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 0) == 1);
    CHECK(VantrelViewer_AddPointLayer(viewer, L" Wells ", NULL, 0, NULL) == 0);
    CHECK(layerNamed(viewer, 0, L"Wells") && testViewerLayerFeatureCount(viewer, 0) == 0);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 0) == 1);

    CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 3,
                                                L"[{\"kind\":\"a\",\"n\":5},{\"kind\":\"b\"},{}]", L"not json",
                                                3857)
          == 0);
    CHECK(layerNamed(viewer, 0, L"Points") && testViewerLayerFeatureCount(viewer, 0) == 3);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 0) == 1);
    CHECK(VantrelViewer_GetLayerFeatureAttributesJson(viewer, 0, 0, buffer, Capacity) > 2);
    CHECK(wcscmp(buffer, L"{\"kind\":\"a\",\"n\":5}") == 0);
    CHECK(VantrelViewer_GetLayerFeatureAttributesJson(viewer, 0, 2, buffer, Capacity) == 2);
    CHECK(VantrelViewer_GetLayerFeatureAttributesJson(viewer, 0, -1, buffer, Capacity) == 2
          && wcscmp(buffer, L"{}") == 0);
    CHECK(VantrelViewer_GetLayerFeatureAttributesJson(viewer, 0, 99, buffer, Capacity) == 2);

    /* Counts {3, 0, 4} read 7 points: two polygons. */
    CHECK(VantrelViewer_AddPolygonLayer(viewer, NULL, sevenPoints, threeZeroFour, 3, NULL) == 0);
    CHECK(layerNamed(viewer, 0, L"Polygons") && testViewerLayerFeatureCount(viewer, 0) == 2);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 0) == 5);
    CHECK(VantrelViewer_AddPolygonLayer(viewer, L"Blocks", twoFour, twoThenFour, 2, NULL) == 0);
    CHECK(layerNamed(viewer, 0, L"Blocks") && testViewerLayerFeatureCount(viewer, 0) == 1);
    CHECK(VantrelViewer_AddPolylineLayer(viewer, NULL, sevenPoints, threeZeroFour, 3, NULL) == 0);
    CHECK(layerNamed(viewer, 0, L"Polylines") && testViewerLayerFeatureCount(viewer, 0) == 2);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 0) == 3);
    CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, L"", wiggle, wiggleCounts, 1, 0, NULL) == 0);
    CHECK(layerNamed(viewer, 0, L"Fixed Polyline") && VantrelViewer_GetLayerShapeType(viewer, 0) == 3);
    CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, NULL, wiggle, wiggleCounts, 1, 1, NULL) == 0);
    CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, NULL, wiggle, wiggleCounts, 1, 2, NULL) == 0);
    CHECK(VantrelViewer_AddEmptyVectorLayer(viewer, L"  ", 15, NULL) == 0);
    CHECK(layerNamed(viewer, 0, L"Vector Layer") && VantrelViewer_GetLayerShapeType(viewer, 0) == 15);
    CHECK(VantrelViewer_AddEmptyVectorLayer(viewer, L"Wells Z", 11, L"{}") == 0);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 0) == 11);
    const int added = testViewerLayerCount(viewer);
    CHECK(added == start + 11);

    /* Bad input: -1 and no layer. */
    {
        const double nanPoint[] = {1, NAN};
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, NULL, 1, L"[{}]", NULL, 4326) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 0, L"[]", NULL, 4326) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 1, L"[1]", NULL, 4326) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 3, L"[{},{}]", NULL, 4326) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 1, NULL, NULL, 4326) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 1, L"{}", NULL, 4326) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, points, 1, L"[{}]", NULL, 999999) == -1);
        CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, nanPoint, 1, L"[{}]", NULL, 4326) == -1);
        {
            const double infinitePoints[] = {INFINITY, 1, 1, -INFINITY};
            CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, infinitePoints, 1, L"[{}]", NULL, 4326) == -1);
            CHECK(VantrelViewer_AddAttributedPointLayer(viewer, NULL, infinitePoints + 2, 1, L"[{}]", NULL, 4326)
                  == -1);
        }
        CHECK(VantrelViewer_AddPolylineLayer(viewer, NULL, NULL, threeZeroFour, 3, NULL) == -1);
        CHECK(VantrelViewer_AddPolylineLayer(viewer, NULL, sevenPoints, NULL, 3, NULL) == -1);
        CHECK(VantrelViewer_AddPolylineLayer(viewer, NULL, sevenPoints, threeZeroFour, 0, NULL) == -1);
        CHECK(VantrelViewer_AddPolygonLayer(viewer, NULL, sevenPoints, twoTwo, 2, NULL) == -1);
        CHECK(VantrelViewer_AddPolygonLayer(viewer, NULL, sevenPoints, threeZeroFour, -1, NULL) == -1);
        CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, NULL, NULL, wiggleCounts, 1, 0, NULL) == -1);
        CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, NULL, wiggle, NULL, 1, 0, NULL) == -1);
        CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, NULL, wiggle, wiggleCounts, 0, 0, NULL) == -1);
        {
            const int zero[] = {0};
            CHECK(VantrelViewer_AddFixedPolylineLayer(viewer, NULL, wiggle, zero, 1, 0, NULL) == -1);
        }
        CHECK(VantrelViewer_AddEmptyVectorLayer(viewer, NULL, 2, NULL) == -1);
        CHECK(VantrelViewer_AddEmptyVectorLayer(viewer, NULL, 0, NULL) == -1);
        CHECK(testViewerLayerCount(viewer) == added);
    }

    /* Attribute definitions: trimmed names, the ints unchanged; blank names refused. */
    CHECK(VantrelViewer_AddLayerAttributeDefinition(viewer, 0, L"  code  ", 4, 10, 2));
    CHECK(VantrelViewer_AddLayerAttributeDefinition(viewer, 0, L"code", -7, 0, -1)); /* no duplicate check */
    CHECK(!VantrelViewer_AddLayerAttributeDefinition(viewer, 0, L"   ", 4, 10, 2));
    CHECK(!VantrelViewer_AddLayerAttributeDefinition(viewer, 0, NULL, 4, 10, 2));
    CHECK(!VantrelViewer_AddLayerAttributeDefinition(viewer, 999, L"x", 4, 10, 2));
    {
        const wchar_t* expected = L"[{\"decimalCount\":2,\"length\":10,\"name\":\"code\",\"type\":4},"
                                  L"{\"decimalCount\":-1,\"length\":0,\"name\":\"code\",\"type\":-7}]";
        const int full = (int)wcslen(expected);
        wchar_t small[8];
        CHECK(VantrelViewer_GetLayerAttributeDefinitionsJson(viewer, 0, NULL, 0) == full);
        wmemset(small, L'#', 8);
        CHECK(VantrelViewer_GetLayerAttributeDefinitionsJson(viewer, 0, small, 5) == full);
        CHECK(wcscmp(small, L"[{\"d") == 0 && small[5] == L'#');
        CHECK(VantrelViewer_GetLayerAttributeDefinitionsJson(viewer, 0, buffer, full + 1) == full);
        CHECK(wcscmp(buffer, expected) == 0);
        CHECK(VantrelViewer_GetLayerAttributeDefinitionsJson(viewer, 0, buffer, full) == full);
        CHECK((int)wcslen(buffer) == full - 1);
    }
    CHECK(VantrelViewer_GetLayerAttributeDefinitionsJson(viewer, 999, buffer, Capacity) == 2
          && wcscmp(buffer, L"[]") == 0);
    {
        const wchar_t* expected = L"{\"code\":null}";
        const int full = (int)wcslen(expected);
        CHECK(VantrelViewer_GetDefaultAttributesForLayerJson(viewer, 0, NULL, 0) == full);
        CHECK(VantrelViewer_GetDefaultAttributesForLayerJson(viewer, 0, buffer, 3) == full
              && wcscmp(buffer, L"{\"") == 0);
        CHECK(VantrelViewer_GetDefaultAttributesForLayerJson(viewer, 0, buffer, full + 1) == full
              && wcscmp(buffer, expected) == 0);
    }
    CHECK(VantrelViewer_GetDefaultAttributesForLayerJson(viewer, 999, buffer, Capacity) == 2);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, 999) == 0);
    CHECK(VantrelViewer_GetLayerShapeType(viewer, -1) == 0);
}

/* Overlay shapes and labels: good input adds, bad input adds nothing. */
static void checkShapes(void* viewer)
{
    const double line[] = {0, 0, 10, 0, 10, 10};
    const double ring[] = {0, 0, 10, 0, 10, 10, 0, 10};
    const double parts[] = {0, 0, 10, 0, 10, 10, 2, 2, 4, 2, 4, 4};
    const int threeThree[] = {3, 0, 3};
    const int layers = testViewerLayerCount(viewer);
    int shapes = testViewerOverlayShapeCount(viewer);

    CHECK(VantrelViewer_AddPointShape(viewer, 5, 5, L"{\"pointSize\":6}"));
    CHECK(VantrelViewer_AddPolylineShape(viewer, line, 3, NULL));
    CHECK(VantrelViewer_AddPolygonShape(viewer, ring, 4, L"{}"));
    CHECK(VantrelViewer_AddPolygonShapeWithAttributes(viewer, ring, 4, L"{\"a\":5}", NULL));
    CHECK(VantrelViewer_AddPolygonShapeWithAttributes(viewer, ring, 4, L"   ", NULL));
    CHECK(VantrelViewer_AddPolygonShapeWithAttributes(viewer, ring, 4, NULL, NULL));
    CHECK(VantrelViewer_AddPolygonPartsShape(viewer, parts, threeThree, 3, NULL));
    CHECK(VantrelViewer_AddPolygonPartsShapeWithAttributes(viewer, parts, threeThree, 3, L"{\"b\":\"x\"}", NULL));
    CHECK(VantrelViewer_AddWktShape(viewer, L"LINESTRING (0 0, 5 5)"));
    shapes += 9;
    CHECK(testViewerOverlayShapeCount(viewer) == shapes);

    CHECK(!VantrelViewer_AddPointShape(viewer, NAN, 1, NULL));
    CHECK(!VantrelViewer_AddPointShape(viewer, 1, INFINITY, NULL));
    CHECK(!VantrelViewer_AddPolylineShape(viewer, NULL, 3, NULL));
    CHECK(!VantrelViewer_AddPolylineShape(viewer, line, 1, NULL));
    CHECK(!VantrelViewer_AddPolygonShape(viewer, ring, 2, NULL));
    CHECK(!VantrelViewer_AddPolygonShape(viewer, NULL, 4, NULL));
    CHECK(!VantrelViewer_AddPolygonShapeWithAttributes(viewer, ring, 4, L"[1]", NULL));
    CHECK(!VantrelViewer_AddPolygonShapeWithAttributes(viewer, ring, 4, L"{broken", NULL));
    CHECK(!VantrelViewer_AddPolygonShapeWithAttributes(viewer, ring, 2, L"{}", NULL));
    CHECK(!VantrelViewer_AddPolygonPartsShape(viewer, parts, NULL, 3, NULL));
    CHECK(!VantrelViewer_AddPolygonPartsShape(viewer, NULL, threeThree, 3, NULL));
    CHECK(!VantrelViewer_AddPolygonPartsShape(viewer, parts, threeThree, 0, NULL));
    CHECK(!VantrelViewer_AddPolygonPartsShapeWithAttributes(viewer, parts, threeThree, 3, L"[1]", NULL));
    CHECK(!VantrelViewer_AddWktShape(viewer, NULL));
    CHECK(!VantrelViewer_AddWktShape(viewer, L"POLYGON ((broken"));
    CHECK(testViewerOverlayShapeCount(viewer) == shapes);

    const int labels = testViewerTextShapeCount(viewer);
    CHECK(VantrelViewer_AddTextShape(viewer, 5, 5, L"Harbour", NULL));
    CHECK(VantrelViewer_AddTextShape(viewer, 5, 5, L"Quay", L"{\"fontSize\":14,\"bold\":true,\"padding\":3}"));
    CHECK(!VantrelViewer_AddTextShape(viewer, INFINITY, 5, L"x", NULL));
    CHECK(!VantrelViewer_AddTextShape(viewer, 5, NAN, L"x", NULL));
    CHECK(!VantrelViewer_AddTextShape(viewer, 5, 5, NULL, NULL));
    CHECK(!VantrelViewer_AddTextShape(viewer, 5, 5, L"x", L"[1]"));
    CHECK(!VantrelViewer_AddTextShape(viewer, 5, 5, L"x", L""));
    CHECK(testViewerTextShapeCount(viewer) == labels + 2);

    /* Clearing removes labels and overlay shapes; layers stay. */
    VantrelViewer_ClearShapes(viewer);
    CHECK(testViewerOverlayShapeCount(viewer) == 0);
    CHECK(testViewerTextShapeCount(viewer) == 0);
    CHECK(testViewerLayerCount(viewer) == layers);
}

/* The parcels (layer 1 of 2) under a points layer (layer 0) in a 400 by 300
 * widget showing 0..400 by 0..300: screen (x, 300 - y) is world (x, y). */
static void checkHitTests(void* viewer)
{
    wchar_t buffer[Capacity];
    wchar_t other[Capacity];

    /* Top hit inside alpha: layer, provider feature and the file's attributes. */
    CHECK(VantrelViewer_HitTestTopFeatureAtJson(viewer, 100, 200, 6, buffer, Capacity) > 2);
    CHECK(contains(buffer, L"\"isValid\":true"));
    CHECK(contains(buffer, L"\"layerIndex\":1,\"layerName\":\"Parcels\""));
    CHECK(contains(buffer, L"\"isProviderFeature\":true"));
    CHECK(contains(buffer, L"\"name\":\"alpha\"") && contains(buffer, L"\"pop\":10"));
    CHECK(contains(buffer, L"\"extent\":{\"xMax\":150,\"xMin\":50,\"yMax\":150,\"yMin\":50}"));
    CHECK(contains(buffer, L"\"shapeType\":5"));
    CHECK(contains(buffer, L"\"worldPoint\":{\"x\":100,\"y\":100}"));
    CHECK(!contains(buffer, L"\"featureId\":-1") && !contains(buffer, L"\"featureId\":0,"));

    /* An empty area: the invalid hit with every default key. */
    {
        const wchar_t* keys[] = {L"\"attributes\":{}",    L"\"extent\":{}",      L"\"featureId\":-1",
                                 L"\"isProviderFeature\":false", L"\"isValid\":false", L"\"layerIndex\":-1",
                                 L"\"layerName\":\"\"",   L"\"shapeId\":-1",     L"\"shapeType\":0",
                                 L"\"worldPoint\":{"};
        CHECK(VantrelViewer_HitTestTopFeatureAtJson(viewer, 380, 280, 6, buffer, Capacity) > 2);
        for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
            CHECK(contains(buffer, keys[i]));
        CHECK(VantrelViewer_HitTestFeaturesAtJson(viewer, 380, 280, 6, buffer, Capacity) == 2
              && wcscmp(buffer, L"[]") == 0);
    }

    /* The point (100, 250) lies 4 pixels left of (104, 50): 6 pixels reach it, 1 does not. */
    {
        const int pixels[] = {0, -5, 6};
        for (size_t i = 0; i < 3; ++i) {
            CHECK(VantrelViewer_HitTestFeaturesAtJson(viewer, 104, 50, pixels[i], buffer, Capacity) > 2);
            CHECK(contains(buffer, L"\"layerIndex\":0,\"layerName\":\"Wells\""));
            CHECK(VantrelViewer_HitTestTopFeatureAtJson(viewer, 104, 50, pixels[i], buffer, Capacity) > 2
                  && contains(buffer, L"\"isValid\":true"));
        }
        CHECK(VantrelViewer_HitTestFeaturesAtJson(viewer, 104, 50, 1, buffer, Capacity) == 2);
        CHECK(VantrelViewer_HitTestTopFeatureAtJson(viewer, 104, 50, 1, buffer, Capacity) > 2
              && contains(buffer, L"\"isValid\":false"));
        CHECK(!VantrelViewer_SelectTopFeatureAt(viewer, 104, 50, 1));
        CHECK(VantrelViewer_SelectTopFeatureAt(viewer, 104, 50, 0));
        CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 1);
        VantrelViewer_ClearSelectedFeatures(viewer);
    }

    /* Map-point tests: the tolerance is in map units and passes unchanged. */
    CHECK(VantrelViewer_HitTestFeaturesJson(viewer, 100, 100, 0.5, buffer, Capacity) > 2
          && contains(buffer, L"\"alpha\""));
    CHECK(VantrelViewer_HitTestFeaturesJson(viewer, 104, 250, 3, buffer, Capacity) == 2);
    CHECK(VantrelViewer_HitTestFeaturesJson(viewer, 104, 250, 5, buffer, Capacity) > 2);
    CHECK(VantrelViewer_HitTestFeaturesJson(viewer, 100, 100, -1, buffer, Capacity) == 2);

    /* Extents in either corner order; the count agrees with the list. */
    {
        const int a = VantrelViewer_HitTestFeaturesInExtentJson(viewer, 0, 0, 400, 160, buffer, Capacity);
        const int b = VantrelViewer_HitTestFeaturesInExtentJson(viewer, 400, 160, 0, 0, other, Capacity);
        CHECK(a > 2 && a == b && wcscmp(buffer, other) == 0);
        CHECK(contains(buffer, L"\"alpha\"") && contains(buffer, L"\"beta\"") && !contains(buffer, L"Wells"));
        CHECK(VantrelViewer_HitTestFeatureCountInExtent(viewer, 0, 0, 400, 160) == 2);
        CHECK(VantrelViewer_HitTestFeatureCountInExtent(viewer, 400, 160, 0, 0) == 2);
        CHECK(VantrelViewer_HitTestFeatureCountInExtent(viewer, 0, 0, 400, 300) == 4);
        CHECK(VantrelViewer_HitTestFeatureCountInExtent(viewer, 160, 0, 190, 300) == 0);
        /* Caller buffer on a hit list: size query, too small, exact. */
        CHECK(VantrelViewer_HitTestFeaturesInExtentJson(viewer, 0, 0, 400, 160, NULL, 0) == a);
        CHECK(VantrelViewer_HitTestFeaturesInExtentJson(viewer, 0, 0, 400, 160, other, 10) == a
              && wcslen(other) == 9 && wmemcmp(other, buffer, 9) == 0);
        CHECK(VantrelViewer_HitTestFeaturesInExtentJson(viewer, 0, 0, 400, 160, other, a + 1) == a
              && wcscmp(other, buffer) == 0);
    }

    /* Screen rectangles from corners in both orders test the same rectangle. */
    {
        const int a = VantrelViewer_HitTestFeaturesInScreenRectJson(viewer, 100, 80, 20, 10, buffer, Capacity);
        const int b = VantrelViewer_HitTestFeaturesInScreenRectJson(viewer, 20, 10, 100, 80, other, Capacity);
        CHECK(a > 2 && a == b && wcscmp(buffer, other) == 0 && contains(buffer, L"Wells"));
        CHECK(VantrelViewer_HitTestFeaturesInScreenRectJson(viewer, 40, 240, 320, 160, buffer, Capacity) > 2);
        CHECK(VantrelViewer_HitTestFeaturesInScreenRectJson(viewer, 320, 160, 40, 240, other, Capacity)
              == (int)wcslen(buffer));
        CHECK(wcscmp(buffer, other) == 0 && contains(buffer, L"alpha") && contains(buffer, L"beta"));
    }
}

static void checkSelection(void* viewer)
{
    wchar_t buffer[Capacity];
    VantrelViewer_ClearSelectedFeatures(viewer);

    /* Modes over the two parcels: screen x 40..319, y 160..239. */
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 280, 80, 0) == 2);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 280, 80, 1) == 2);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 280, 80, 2) == 0);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 280, 80, 7) == 2);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 0, 80, 0) == 0);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 280, -1, 0) == 0);
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 2);
    CHECK(VantrelViewer_GetSelectedFeaturesJson(viewer, buffer, Capacity) > 2);
    CHECK(contains(buffer, L"alpha") && contains(buffer, L"beta"));
    /* Off the right edge of the int range: clipped, nothing there. */
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, INT_MAX - 3, INT_MAX - 3, INT_MAX, INT_MAX, 1) == 2);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, INT_MAX - 3, 0, INT_MAX, 300, 0) == 0);

    /* Mode 0 with no hit clears. */
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 40, 160, 280, 80, 1) == 2);
    CHECK(VantrelViewer_SelectFeaturesInScreenRect(viewer, 165, 0, 20, 300, 0) == 0);
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 0);
    CHECK(VantrelViewer_GetSelectedFeaturesJson(viewer, buffer, Capacity) == 2);

    /* Adding the same feature twice selects it once; toggling removes it. */
    CHECK(VantrelViewer_AddTopFeatureToSelectionAt(viewer, 100, 200, 6));
    CHECK(VantrelViewer_AddTopFeatureToSelectionAt(viewer, 100, 200, 6));
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 1);
    CHECK(VantrelViewer_AddTopFeatureToSelectionAt(viewer, 250, 200, -5));
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 2);
    CHECK(VantrelViewer_ToggleTopFeatureSelectionAt(viewer, 250, 200, 6));
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 1);
    CHECK(VantrelViewer_ToggleTopFeatureSelectionAt(viewer, 250, 200, 6));
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 2);
    CHECK(!VantrelViewer_AddTopFeatureToSelectionAt(viewer, 380, 280, 6));
    CHECK(!VantrelViewer_ToggleTopFeatureSelectionAt(viewer, 380, 280, 6));
    CHECK(!VantrelViewer_SelectTopFeatureAt(viewer, 380, 280, 6));
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 2);
    CHECK(VantrelViewer_SelectTopFeatureAt(viewer, 250, 200, 6));
    CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 1);
    CHECK(VantrelViewer_GetSelectedFeaturesJson(viewer, buffer, Capacity) > 2 && contains(buffer, L"beta"));

    /* Selecting one known hit: the ids the hit test reports. */
    {
        int shapeId = -2;
        int featureId = -2;
        CHECK(VantrelViewer_HitTestTopFeatureAtJson(viewer, 100, 200, 6, buffer, Capacity) > 2);
        const wchar_t* shape = wcsstr(buffer, L"\"shapeId\":");
        const wchar_t* feature = wcsstr(buffer, L"\"featureId\":");
        if (shape && feature) {
            shapeId = (int)wcstol(shape + 10, NULL, 10);
            featureId = (int)wcstol(feature + 12, NULL, 10);
        }
        CHECK(featureId > 0 && shapeId > 0);
        CHECK(!VantrelViewer_SelectFeatureHit(viewer, 100, 100, 1, 1, shapeId, featureId + 1000));
        CHECK(!VantrelViewer_SelectFeatureHit(viewer, 100, 100, 1, 0, shapeId, featureId));
        CHECK(VantrelViewer_GetSelectedFeaturesJson(viewer, buffer, Capacity) > 2 && contains(buffer, L"beta"));
        CHECK(VantrelViewer_SelectFeatureHit(viewer, 100, 100, 1, 1, shapeId, featureId));
        CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 1);
        CHECK(VantrelViewer_GetSelectedFeaturesJson(viewer, buffer, Capacity) > 2 && contains(buffer, L"alpha"));
    }

    /* Zooming to alpha shows 50..150 grown by 8 % on each side (then fitted to the widget). */
    {
        double xMin, yMin, xMax, yMax;
        CHECK(VantrelViewer_ZoomToSelectedFeatures(viewer));
        testViewerViewExtent(viewer, &xMin, &yMin, &xMax, &yMax);
        CHECK(xMin <= 42.0 + 1e-6 && xMax >= 158.0 - 1e-6 && yMin <= 42.0 + 1e-6 && yMax >= 158.0 - 1e-6);
        CHECK(xMax - xMin < 200.0 && yMax - yMin < 200.0);
        VantrelViewer_ClearSelectedFeatures(viewer);
        CHECK(!VantrelViewer_ZoomToSelectedFeatures(viewer));
        CHECK(VantrelViewer_GetSelectedFeatureCount(viewer) == 0);
    }
}

int main(void)
{
    char folder[256];
    if (vantrelMakeFixtureFolder("vantrel-shapes", folder, sizeof folder, makeParcels) != 0)
        return 1;
    checkNullHandles();

    /* Layers and shapes in a viewer of their own. */
    void* scratch = VantrelViewer_Create(400, 300);
    checkLayers(scratch);
    checkShapes(scratch);
    VantrelViewer_Destroy(scratch);

    void* viewer = VantrelViewer_Create(400, 300);
    char path[512];
    wchar_t widePath[512];
    snprintf(path, sizeof path, "%s/Parcels.gpkg", folder);
    vantrelWiden(path, widePath, 512);
    CHECK(VantrelViewer_AddLayerFile(viewer, widePath));
    {
        const double wells[] = {100, 250, 250, 250};
        CHECK(VantrelViewer_AddPointLayer(viewer, L"Wells", wells, 2, NULL) == 0);
    }
    CHECK(testViewerLayerCount(viewer) == 2);
    testViewerSetViewExtent(viewer, 0, 0, 400, 300);
    VantrelViewer_ProcessEvents();
    checkHitTests(viewer);
    checkSelection(viewer);
    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();

    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
