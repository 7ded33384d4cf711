/* A host written in C edits GeoPackage layers with undo, commits them, reads
 * them back with ogrinfo and saves a layer as a shapefile. */
#define _POSIX_C_SOURCE 200809L

#include "viewer/interop/VantrelViewer.h"

#include "tests/support/VantrelCTestCheck.h"
#include "tests/support/VantrelCTestScratch.h"
#include "tests/support/VantrelCTestTools.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>

enum { Polygons = 0, Lines = 1, Points = 2 };

static int countOf(const char* text, const char* needle)
{
    int count = 0;
    for (const char* at = strstr(text, needle); at; at = strstr(at + 1, needle))
        ++count;
    return count;
}

static int writeText(const char* folder, const char* name, const char* text)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* file = fopen(path, "w");
    if (!file)
        return -1;
    fputs(text, file);
    fclose(file);
    return 0;
}

static int makeLayer(const char* folder, const char* name, const char* geometry)
{
    char json[1024];
    char file[64];
    char command[2048];
    snprintf(json, sizeof json,
             "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
             "\"properties\":{\"name\":\"seed\",\"count\":1},\"geometry\":%s}]}",
             geometry);
    snprintf(file, sizeof file, "%s.geojson", name);
    if (writeText(folder, file, json) != 0)
        return -1;
    snprintf(command, sizeof command, "ogr2ogr -q -f GPKG '%s/%s.gpkg' '%s/%s' -nln %s -a_srs EPSG:3857", folder,
             name, folder, file, name);
    return vantrelRunCommand(command);
}

static int makeFixtures(const char* folder)
{
    if (makeLayer(folder, "points", "{\"type\":\"Point\",\"coordinates\":[1,1]}") != 0
        || makeLayer(folder, "lines", "{\"type\":\"LineString\",\"coordinates\":[[0,0],[10,0]]}") != 0
        || makeLayer(folder, "polygons",
                     "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[10,0],[10,10],[0,10],[0,0]]]}")
               != 0)
        return -1;
    return 0;
}

static void addLayer(void* viewer, const char* folder, const char* name)
{
    char path[512];
    wchar_t wide[512];
    snprintf(path, sizeof path, "%s/%s.gpkg", folder, name);
    vantrelWiden(path, wide, 512);
    CHECK(VantrelViewer_AddLayerFile(viewer, wide));
}

static void checkNullHandle(void)
{
    const double line[] = {0, 0, 1, 1};
    wchar_t buffer[8];
    CHECK(!VantrelViewer_CanEditLayer(NULL, 0));
    CHECK(!VantrelViewer_BeginEditLayer(NULL, 0));
    CHECK(!VantrelViewer_CommitEditLayer(NULL, 0));
    CHECK(!VantrelViewer_RollbackEditLayer(NULL, 0));
    CHECK(!VantrelViewer_IsLayerEditing(NULL, 0));
    CHECK(!VantrelViewer_IsLayerDirty(NULL, 0));
    CHECK(!VantrelViewer_CanUndoEditLayer(NULL, 0));
    CHECK(!VantrelViewer_CanRedoEditLayer(NULL, 0));
    CHECK(!VantrelViewer_UndoEditLayer(NULL, 0));
    CHECK(!VantrelViewer_RedoEditLayer(NULL, 0));
    CHECK(VantrelViewer_GetActiveEditLayerIndex(NULL) == -1);
    CHECK(!VantrelViewer_SetActiveEditLayerIndex(NULL, -1));
    CHECK(!VantrelViewer_AddPointToEditLayer(NULL, 0, 1, 1));
    CHECK(!VantrelViewer_AddPointToEditLayerWithAttributes(NULL, 0, 1, 1, NULL));
    CHECK(!VantrelViewer_AddPolylineToEditLayer(NULL, 0, line, 2));
    CHECK(!VantrelViewer_AddPolylineToEditLayerWithAttributes(NULL, 0, line, 2, NULL));
    CHECK(!VantrelViewer_AddPolygonToEditLayer(NULL, 0, line, 2));
    CHECK(!VantrelViewer_AddPolygonToEditLayerWithAttributes(NULL, 0, line, 2, NULL));
    CHECK(!VantrelViewer_DeleteShapeFromEditLayer(NULL, 0, 1));
    CHECK(!VantrelViewer_DeleteSelectedFeaturesFromEditLayer(NULL));
    CHECK(!VantrelViewer_DeleteSelectedVertexFromEditLayer(NULL));
    CHECK(!VantrelViewer_MoveSelectedFeaturesInEditLayer(NULL, 1, 1));
    CHECK(!VantrelViewer_DeleteSelectedFeatureVertexInEditLayer(NULL, 0, 0));
    CHECK(!VantrelViewer_InsertSelectedFeatureVertexInEditLayer(NULL, 0, 0, 1, 1));
    CHECK(!VantrelViewer_CanEditSelectedFeatures(NULL));
    CHECK(!VantrelViewer_CanMoveSelectedFeatures(NULL));
    CHECK(!VantrelViewer_CanEditSelectedVertices(NULL));
    CHECK(!VantrelViewer_SetShapeAttributesInEditLayerJson(NULL, 0, 1, NULL));
    CHECK(!VantrelViewer_SetFeatureAttributesInEditLayerJson(NULL, 0, 1, 1, NULL));
    VantrelViewer_SetNewFeatureAttributesJson(NULL, L"{}");
    wmemset(buffer, L'#', 8);
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(NULL, buffer, 8) == 2 && wcscmp(buffer, L"{}") == 0);
    VantrelViewer_ClearNewFeatureAttributes(NULL);
    CHECK(!VantrelViewer_SaveLayerAsShapefile(NULL, 0, L"/tmp/never.shp"));
    VantrelViewer_SetEditSnappingEnabled(NULL, true);
    CHECK(!VantrelViewer_GetEditSnappingEnabled(NULL));
    VantrelViewer_SetEditSnappingTolerancePixels(NULL, 5);
    CHECK(VantrelViewer_GetEditSnappingTolerancePixels(NULL) == 0.0);
    CHECK(!VantrelViewer_HasActiveEditSketch(NULL));
    VantrelViewer_CancelEditSketch(NULL);
}

/* Snapping: on and off, a tolerance kept within 1 to 64 pixels, non-finite values ignored. */
static void checkSnapping(void* viewer)
{
    const struct {
        double set;
        double reads;
    } rows[] = {{100, 64}, {0.5, 1}, {12.5, 12.5}, {NAN, 12.5}, {INFINITY, 12.5}, {-3, 1}, {64, 64}};
    CHECK(!VantrelViewer_GetEditSnappingEnabled(viewer));
    VantrelViewer_SetEditSnappingEnabled(viewer, true);
    CHECK(VantrelViewer_GetEditSnappingEnabled(viewer));
    VantrelViewer_SetEditSnappingEnabled(viewer, false);
    CHECK(!VantrelViewer_GetEditSnappingEnabled(viewer));
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        VantrelViewer_SetEditSnappingTolerancePixels(viewer, rows[i].set);
        CHECK(VantrelViewer_GetEditSnappingTolerancePixels(viewer) == rows[i].reads);
    }
    /* No mouse sketch was started. */
    CHECK(!VantrelViewer_HasActiveEditSketch(viewer));
    VantrelViewer_CancelEditSketch(viewer);
    CHECK(!VantrelViewer_HasActiveEditSketch(viewer));
}

/* Points: with and without attributes, blank and refused texts, undo, redo, commit. */
static void checkPoints(void* viewer, const char* folder)
{
    char path[512];
    CHECK(VantrelViewer_CanEditLayer(viewer, Points));
    CHECK(!VantrelViewer_CanEditLayer(viewer, 9));
    CHECK(!VantrelViewer_AddPointToEditLayer(viewer, Points, 5, 5)); /* no session yet */
    CHECK(VantrelViewer_BeginEditLayer(viewer, Points));
    CHECK(VantrelViewer_IsLayerEditing(viewer, Points));
    CHECK(!VantrelViewer_IsLayerEditing(viewer, Lines));
    CHECK(!VantrelViewer_IsLayerDirty(viewer, Points));
    CHECK(!VantrelViewer_CanUndoEditLayer(viewer, Points));

    CHECK(VantrelViewer_AddPointToEditLayer(viewer, Points, 5, 5));
    CHECK(VantrelViewer_IsLayerDirty(viewer, Points));
    CHECK(VantrelViewer_AddPointToEditLayerWithAttributes(viewer, Points, 6, 6, L"   "));
    CHECK(!VantrelViewer_AddPointToEditLayerWithAttributes(viewer, Points, 7, 7, L"[1]"));
    CHECK(!VantrelViewer_AddPointToEditLayerWithAttributes(viewer, Points, 7, 7, L"{\"name\":"));
    CHECK(VantrelViewer_AddPointToEditLayerWithAttributes(viewer, Points, 8, 8, L"{\"name\":\"P\",\"count\":7}"));

    /* Non-finite coordinates never reach the layer. */
    {
        const double bad[][2] = {{NAN, 1}, {1, NAN}, {INFINITY, 1}, {1, -INFINITY}};
        for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
            CHECK(!VantrelViewer_AddPointToEditLayer(viewer, Points, bad[i][0], bad[i][1]));
            CHECK(!VantrelViewer_AddPointToEditLayerWithAttributes(viewer, Points, bad[i][0], bad[i][1], NULL));
        }
    }

    /* Undo the last point, redo it. */
    CHECK(VantrelViewer_CanUndoEditLayer(viewer, Points));
    CHECK(!VantrelViewer_CanRedoEditLayer(viewer, Points));
    CHECK(VantrelViewer_UndoEditLayer(viewer, Points));
    CHECK(VantrelViewer_CanRedoEditLayer(viewer, Points));
    CHECK(VantrelViewer_RedoEditLayer(viewer, Points));
    CHECK(!VantrelViewer_RedoEditLayer(viewer, Points));

    /* The active edit layer. */
    CHECK(VantrelViewer_SetActiveEditLayerIndex(viewer, Points));
    CHECK(VantrelViewer_GetActiveEditLayerIndex(viewer) == Points);
    CHECK(!VantrelViewer_SetActiveEditLayerIndex(viewer, Lines)); /* not in a session */
    CHECK(VantrelViewer_SetActiveEditLayerIndex(viewer, -1));
    CHECK(VantrelViewer_GetActiveEditLayerIndex(viewer) == -1);

    CHECK(VantrelViewer_CommitEditLayer(viewer, Points));
    CHECK(!VantrelViewer_IsLayerEditing(viewer, Points));
    CHECK(!VantrelViewer_CommitEditLayer(viewer, Points)); /* no session left */

    snprintf(path, sizeof path, "%s/points.gpkg", folder);
    const char* info = vantrelOgrinfo(path);
    CHECK(strstr(info, "Feature Count: 4") != NULL);
    CHECK(strstr(info, "POINT (5 5)") != NULL);
    CHECK(strstr(info, "POINT (6 6)") != NULL);
    CHECK(strstr(info, "POINT (8 8)") != NULL);
    CHECK(strstr(info, "POINT (7 7)") == NULL);
    CHECK(strstr(info, "name (String) = P") != NULL);
    CHECK(strstr(info, "count (Integer) = 7") != NULL);
    CHECK(strstr(info, "nan") == NULL && strstr(info, "inf") == NULL);
}

/* Lines and polygons, each on its own layer; a wrong geometry type or too few vertices is refused. */
static void checkLinesAndPolygons(void* viewer, const char* folder)
{
    const double line[] = {0, 20, 10, 20, 20, 25};
    const double ring[] = {20, 0, 30, 0, 30, 10};
    const double nanLine[] = {0, 20, NAN, 20};
    const double infRing[] = {20, 0, 30, 0, 30, INFINITY};
    char path[512];

    CHECK(VantrelViewer_BeginEditLayer(viewer, Lines));
    CHECK(VantrelViewer_BeginEditLayer(viewer, Polygons));
    CHECK(VantrelViewer_AddPolylineToEditLayer(viewer, Lines, line, 3));
    CHECK(VantrelViewer_AddPolylineToEditLayerWithAttributes(viewer, Lines, line, 2, L"{\"name\":\"L\"}"));
    CHECK(!VantrelViewer_AddPolylineToEditLayerWithAttributes(viewer, Lines, line, 3, L"[1]"));
    CHECK(!VantrelViewer_AddPolylineToEditLayer(viewer, Lines, line, 1));
    CHECK(!VantrelViewer_AddPolylineToEditLayer(viewer, Lines, NULL, 3));
    CHECK(!VantrelViewer_AddPolylineToEditLayer(viewer, Lines, nanLine, 2));
    CHECK(!VantrelViewer_AddPolylineToEditLayerWithAttributes(viewer, Lines, nanLine, 2, NULL));
    CHECK(!VantrelViewer_AddPolygonToEditLayer(viewer, Lines, ring, 3)); /* a line layer */
    CHECK(!VantrelViewer_AddPointToEditLayer(viewer, Lines, 1, 1));

    CHECK(VantrelViewer_AddPolygonToEditLayer(viewer, Polygons, ring, 3));
    CHECK(VantrelViewer_AddPolygonToEditLayerWithAttributes(viewer, Polygons, ring, 3,
                                                           L"{\"name\":\"Q\",\"count\":2.0}"));
    CHECK(VantrelViewer_AddPolygonToEditLayerWithAttributes(viewer, Polygons, ring, 3, NULL));
    CHECK(VantrelViewer_UndoEditLayer(viewer, Polygons)); /* the third polygon goes */
    CHECK(!VantrelViewer_AddPolygonToEditLayerWithAttributes(viewer, Polygons, ring, 3, L"\"text\""));
    CHECK(!VantrelViewer_AddPolygonToEditLayer(viewer, Polygons, ring, 2));
    CHECK(!VantrelViewer_AddPolygonToEditLayer(viewer, Polygons, infRing, 3));
    CHECK(!VantrelViewer_AddPolygonToEditLayerWithAttributes(viewer, Polygons, infRing, 3, NULL));

    /* Nothing selected: no vertex to edit, nothing to move. */
    CHECK(!VantrelViewer_InsertSelectedFeatureVertexInEditLayer(viewer, 0, 1, 5, 5));
    CHECK(!VantrelViewer_DeleteSelectedFeatureVertexInEditLayer(viewer, 0, 0));
    CHECK(!VantrelViewer_DeleteSelectedVertexFromEditLayer(viewer));
    CHECK(!VantrelViewer_CanEditSelectedVertices(viewer));
    CHECK(VantrelViewer_CanEditSelectedFeatures(viewer) == VantrelViewer_CanMoveSelectedFeatures(viewer));
    CHECK(!VantrelViewer_MoveSelectedFeaturesInEditLayer(viewer, NAN, 0));
    CHECK(!VantrelViewer_MoveSelectedFeaturesInEditLayer(viewer, 0, INFINITY));

    /* The seed line's attributes through its provider feature id (1). */
    CHECK(VantrelViewer_SetFeatureAttributesInEditLayerJson(viewer, Lines, -1, 1, L"{\"name\":\"renamed\"}"));
    CHECK(!VantrelViewer_SetFeatureAttributesInEditLayerJson(viewer, Lines, -1, 1, L"[]"));
    CHECK(!VantrelViewer_SetShapeAttributesInEditLayerJson(viewer, Lines, 12345, L"{}"));

    CHECK(VantrelViewer_CommitEditLayer(viewer, Lines));
    CHECK(VantrelViewer_CommitEditLayer(viewer, Polygons));

    snprintf(path, sizeof path, "%s/lines.gpkg", folder);
    const char* info = vantrelOgrinfo(path);
    CHECK(strstr(info, "Feature Count: 3") != NULL);
    CHECK(strstr(info, "LINESTRING (0 20,10 20,20 25)") != NULL);
    CHECK(strstr(info, "LINESTRING (0 20,10 20)") != NULL);
    CHECK(strstr(info, "name (String) = L") != NULL);
    CHECK(strstr(info, "name (String) = renamed") != NULL);
    CHECK(strstr(info, "nan") == NULL);

    snprintf(path, sizeof path, "%s/polygons.gpkg", folder);
    info = vantrelOgrinfo(path);
    CHECK(strstr(info, "Feature Count: 3") != NULL);
    CHECK(countOf(info, "POLYGON ((20 0,") == 2);
    CHECK(strstr(info, "name (String) = Q") != NULL);
    CHECK(strstr(info, "count (Integer) = 2") != NULL);
    CHECK(strstr(info, "inf") == NULL);
}

/* A rolled-back session leaves the file as it was. */
static void checkRollback(void* viewer, const char* folder)
{
    char path[512];
    CHECK(VantrelViewer_BeginEditLayer(viewer, Points));
    CHECK(VantrelViewer_AddPointToEditLayer(viewer, Points, 40, 40));
    CHECK(VantrelViewer_DeleteShapeFromEditLayer(viewer, Points, 424242) == false);
    CHECK(VantrelViewer_RollbackEditLayer(viewer, Points));
    CHECK(!VantrelViewer_IsLayerEditing(viewer, Points));
    CHECK(!VantrelViewer_IsLayerDirty(viewer, Points));
    CHECK(!VantrelViewer_RollbackEditLayer(viewer, Points));
    snprintf(path, sizeof path, "%s/points.gpkg", folder);
    const char* info = vantrelOgrinfo(path);
    CHECK(strstr(info, "Feature Count: 4") != NULL);
    CHECK(strstr(info, "POINT (40 40)") == NULL);
}

static void checkNewFeatureAttributes(void* viewer)
{
    wchar_t buffer[64];
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(viewer, buffer, 64) == 2 && wcscmp(buffer, L"{}") == 0);
    VantrelViewer_SetNewFeatureAttributesJson(viewer, L"{\"name\": \"A\", \"count\": 3}");
    const int length = VantrelViewer_GetNewFeatureAttributesJson(viewer, buffer, 64);
    CHECK(length == 22 && wcscmp(buffer, L"{\"count\":3,\"name\":\"A\"}") == 0);
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(viewer, NULL, 0) == length);
    /* An invalid text changes nothing; a blank one is no attributes. */
    VantrelViewer_SetNewFeatureAttributesJson(viewer, L"[1]");
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(viewer, buffer, 64) == length);
    VantrelViewer_SetNewFeatureAttributesJson(viewer, L"{\"flag\":true,\"none\":null}");
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(viewer, buffer, 64) > 0);
    CHECK(wcscmp(buffer, L"{\"flag\":true,\"none\":null}") == 0);
    VantrelViewer_ClearNewFeatureAttributes(viewer);
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(viewer, buffer, 64) == 2 && wcscmp(buffer, L"{}") == 0);
    VantrelViewer_SetNewFeatureAttributesJson(viewer, L"  ");
    CHECK(VantrelViewer_GetNewFeatureAttributesJson(viewer, buffer, 64) == 2);
}

static void checkShapefileExport(void* viewer, const char* folder)
{
    char path[512];
    wchar_t wide[512];
    snprintf(path, sizeof path, "  %s/export/points.shp ", folder); /* trimmed */
    vantrelWiden(path, wide, 512);
    snprintf(path, sizeof path, "%s/export", folder);
    mkdir(path, 0700);
    CHECK(VantrelViewer_SaveLayerAsShapefile(viewer, Points, wide));
    snprintf(path, sizeof path, "%s/export/points.shp", folder);
    const char* info = vantrelOgrinfo(path);
    CHECK(strstr(info, "Feature Count: 4") != NULL);
    CHECK(strstr(info, "POINT (8 8)") != NULL);
    CHECK(strstr(info, "name (String) = P") != NULL);
    CHECK(strstr(info, "Pseudo-Mercator") != NULL || strstr(info, "3857") != NULL);

    CHECK(!VantrelViewer_SaveLayerAsShapefile(viewer, Points, L"   "));
    CHECK(!VantrelViewer_SaveLayerAsShapefile(viewer, Points, NULL));
    CHECK(!VantrelViewer_SaveLayerAsShapefile(viewer, 17, wide));
    CHECK(!VantrelViewer_SaveLayerAsShapefile(viewer, Points, L"/no/such/folder/x.shp"));
}

int main(void)
{
    char folder[256];
    if (vantrelMakeFixtureFolder("vantrel-capi-edit", folder, sizeof folder, makeFixtures) != 0)
        return 1;
    checkNullHandle();

    void* viewer = VantrelViewer_Create(400, 300);
    CHECK(viewer != NULL);
    addLayer(viewer, folder, "points");
    addLayer(viewer, folder, "lines");
    addLayer(viewer, folder, "polygons");

    checkPoints(viewer, folder);
    checkLinesAndPolygons(viewer, folder);
    checkRollback(viewer, folder);
    checkNewFeatureAttributes(viewer);
    checkSnapping(viewer);
    checkShapefileExport(viewer, folder);

    VantrelViewer_Destroy(viewer);
    VantrelViewer_ProcessEvents();
    CHECK(VantrelViewer_ShutdownApplication());

    vantrelRemoveFolder(folder);
    return vantrelCheckFailures() != 0;
}
