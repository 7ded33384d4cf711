#ifndef VANTREL_VIEWER3D_C_API_TEST_PROJECTS_H
#define VANTREL_VIEWER3D_C_API_TEST_PROJECTS_H

/* What the 3D C test needs from C++: project files written and read with the
 * library's own project functions, and the size of the embedded viewer
 * window, which no C function reports. */

#ifdef __cplusplus
extern "C" {
#endif

enum Viewer3DTestProjectKind {
    Viewer3DTestProject_Valid = 0,
    /* A point cloud section, and an imagery path that names no file. */
    Viewer3DTestProject_PointCloud = 1,
    /* Imagery "<folder>/missing.tif", which does not exist. */
    Viewer3DTestProject_MissingImagery = 2,
    Viewer3DTestProject_Orthometric = 3,
    /* A DEM path naming "<folder>/broken.tif", a text file: the load fails. */
    Viewer3DTestProject_BrokenDem = 4
};

/* A project at `path` over dem.tif, ortho.tif, roads.shp and buildings.shp
 * in `folder`, with a camera of distance `distance` and a height scale of 2;
 * the valid one also carries display settings.
 * 0 on success; the reason goes to stderr otherwise. */
int viewer3dTestWriteProject(const char* folder, const char* path, int kind, float distance);
/* 1 when `path` reads as a project with a scene id and four distinct layer
 * ids, a height scale of 2 and a camera distance within 0.01 of `distance`;
 * 0 otherwise. */
int viewer3dTestProjectIsSavedScene(const char* path, float distance);
/* 1 when `path` reads as a project with the display settings the valid
 * project carries (roads hidden, opacities 0.75/0.5/0.25, red roads, source
 * coloured buildings, a roads filter on "fclass" and a buildings theme on
 * "height"); 0 otherwise. */
int viewer3dTestProjectKeepsDisplaySettings(const char* path);
/* Logical size of the one viewer window embedded in a foreign window; 0
 * when there is none. */
int viewer3dTestViewerWindowSize(int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
