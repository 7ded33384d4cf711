#ifndef VANTREL_SHAPES_C_API_TEST_VIEWER_H
#define VANTREL_SHAPES_C_API_TEST_VIEWER_H

/* What the shapes C test reads or sets on the widget directly: the view and
 * counts that no C function of its own family answers. */

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

int testViewerLayerCount(void* viewer);
/* The name of the layer at the index; 0 and an empty text for a bad index. */
int testViewerLayerName(void* viewer, int layerIndex, wchar_t* buffer, int capacity);
/* Shapes of a vector layer; -1 when the index names none. */
int testViewerLayerFeatureCount(void* viewer, int layerIndex);
int testViewerOverlayShapeCount(void* viewer);
int testViewerTextShapeCount(void* viewer);
void testViewerSetViewExtent(void* viewer, double xMin, double yMin, double xMax, double yMax);
void testViewerViewExtent(void* viewer, double* xMin, double* yMin, double* xMax, double* yMax);

#ifdef __cplusplus
}
#endif

#endif
