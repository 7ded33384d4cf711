#ifndef VANTREL_VIEWER3D_LOADS_C_API_FIXTURES_H
#define VANTREL_VIEWER3D_LOADS_C_API_FIXTURES_H

/* Fixtures of the 3D loads C test that only C++ can write. */

#ifdef __cplusplus
extern "C" {
#endif

/* An uncompressed LAS file of `count` points (format 2, with RGB); 0 on
 * success. */
int viewer3dTestWriteLas(const char* path, unsigned count);
/* A LAZ file of `count` points of `format` in chunks of 20 whose chunk 0
 * has its coded bytes overwritten (sizes and offsets consistent); 0 on
 * success. */
int viewer3dTestWriteDamagedLaz(const char* path, int format, unsigned count);
/* What the embedded viewer window of the given kind (1: point cloud viewer,
 * 0: scene viewer) shows: its terrain vertices and its placed model's
 * vertices. 0 when there is no such window. */
int viewer3dTestShownVertices(int pointCloudViewer, unsigned long long* terrain, unsigned long long* model);

#ifdef __cplusplus
}
#endif

#endif
