#ifndef VANTREL_VIEWER3D_C_API_SCENE_FILES_H
#define VANTREL_VIEWER3D_C_API_SCENE_FILES_H

/* Source files of the 3D C tests, written into `folder`: a 64 x 64 DEM
 * ("dem.tif") and orthophoto ("ortho.tif") in UTM zone 31N near 1.8 E,
 * 41.5 N, a road ("roads.shp") and a building ("buildings.shp") on them, a
 * geoid text that no build accepts ("geoid.txt") and a LAS file of 2000
 * points with RGB ("points.las"). 0 on success. */
int viewer3dWriteSceneFiles(const char* folder);

#endif
