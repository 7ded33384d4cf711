#ifndef VANTREL_VIEWER3D_C_API_TEST_CLICKS_H
#define VANTREL_VIEWER3D_C_API_TEST_CLICKS_H

/* A user's clicks on the one viewer window embedded in a foreign window,
 * which a C host cannot make through the C functions. */

#ifdef __cplusplus
extern "C" {
#endif

/* A left click at the fractions (fx, fy) of the viewer window's width and
 * height; 0 when there is no viewer window. The click tools' deferred work
 * runs from the host's event loop afterwards. */
int viewer3dTestClickViewer(double fx, double fy);
/* 1 when the viewer window reports clicks as terrain queries, 0 when not,
 * -1 when there is no viewer window. */
int viewer3dTestTerrainQueryEnabled(void);

#ifdef __cplusplus
}
#endif

#endif
