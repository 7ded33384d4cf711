/* The scene source files shared by the 3D C tests. */
#define _POSIX_C_SOURCE 200809L
#include "Viewer3DCApiSceneFiles.h"

#include "Viewer3DLoadsCApiFixtures.h"
#include "tests/support/VantrelCTestTools.h"

#include <stdio.h>

/* A 64 x 64 DEM and orthophoto in UTM zone 31N near 1.8 E, 41.5 N, a road
 * and a building on it, as Shapefiles. */
int viewer3dWriteSceneFiles(const char* folder)
{
    char command[4096];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize 64 64 -burn 210 -a_srs EPSG:32631 "
             "-a_ullr 400000 4600640 400640 4600000 '%s/dem.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Byte -outsize 64 64 -bands 3 -burn 80 -burn 130 -burn 70 "
             "-a_srs EPSG:32631 -a_ullr 400000 4600640 400640 4600000 '%s/ortho.tif'",
             folder);
    if (vantrelRunCommand(command) != 0)
        return -1;
    if (vantrelWriteTextFile(folder, "roads.csv", "WKT,fclass\n\"LINESTRING (400040 4600500,400300 4600420,400600 4600100)\","
                                            "primary\n")
            != 0
        || vantrelWriteTextFile(folder, "buildings.csv",
                          "WKT,height\n\"POLYGON ((400200 4600300,400230 4600300,400230 4600270,400200 4600270,"
                          "400200 4600300))\",15\n")
            != 0)
        return -1;
    /* Any geoid text: the build accepts no file unless its digest is set. */
    if (vantrelWriteTextFile(folder, "geoid.txt", "EGM08D595\n\\DATA\n45.0 45.1\n\\END OF DATA\n") != 0)
        return -1;
    char las[1024];
    snprintf(las, sizeof las, "%s/points.las", folder);
    if (viewer3dTestWriteLas(las, 2000) != 0)
        return -1;
    const char* layers[] = {"roads", "buildings"};
    for (int i = 0; i < 2; ++i) {
        snprintf(command, sizeof command,
                 "ogr2ogr -f 'ESRI Shapefile' -a_srs EPSG:32631 -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO "
                 "'%s/%s.shp' '%s/%s.csv'",
                 folder, layers[i], folder, layers[i]);
        if (vantrelRunCommand(command) != 0)
            return -1;
    }
    return 0;
}
