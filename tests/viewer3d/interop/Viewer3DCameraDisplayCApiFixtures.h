#ifndef VANTREL_VIEWER3D_CAMERA_DISPLAY_C_API_FIXTURES_H
#define VANTREL_VIEWER3D_CAMERA_DISPLAY_C_API_FIXTURES_H

/* What the camera and display C test reads behind a viewer handle: the
 * controller's figures that no C function hands out. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The controller's road and building vertex counts; 0 on success. */
int viewer3dTestControllerVertexCounts(void* viewer, uint64_t* roads, uint64_t* buildings);

/* 1 when the viewer shows the handle's point cloud coloured by `style`
 * (0 RGB, 1 height), 0 when it shows something else. */
int viewer3dTestShowsPointStyle(void* viewer, int style);

#ifdef __cplusplus
}
#endif

#endif
