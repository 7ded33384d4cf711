#pragma once

/*
 * C interface of the viewer's geometry work: topology overlays and repairs,
 * their results as layers and shapes, coordinate systems, spatial relations
 * and measures, and the GeoJSON/WKT/WKB codecs. Plain C11; the conventions of
 * VantrelViewer.h hold (wchar_t texts, caller buffers, compact JSON).
 *
 * Coordinates are interleaved x, y doubles with an int point count, or with an
 * int array of part point counts and a part count (a count of 0 or less skips
 * its part). Each call works on its own engine object; the viewer handle only
 * has to be non-null unless a function adds to or reads from the viewer.
 * JSON answers: ring lists are arrays of arrays of {"x":..,"y":..}; the empty
 * answer is "[]" (or "{}" where named). WKB crosses as raw bytes with an int
 * length; WKB writers copy min(capacity, size) bytes and return the size.
 */

#include "viewer/interop/VantrelViewer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Topology overlays and repairs (JSON answers) ----------------------- */

VANTREL_VIEWER_EXPORT int VantrelViewer_UnionPolygonsJson(void* viewer, const double* a, int aCount,
                                                          const double* b, int bCount, wchar_t* buffer,
                                                          int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_IntersectionPolygonsJson(void* viewer, const double* a, int aCount,
                                                                 const double* b, int bCount, wchar_t* buffer,
                                                                 int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_DifferencePolygonsJson(void* viewer, const double* a, int aCount,
                                                               const double* b, int bCount, wchar_t* buffer,
                                                               int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_SymmetricalDifferencePolygonsJson(void* viewer, const double* a, int aCount,
                                                                          const double* b, int bCount,
                                                                          wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_UnionPolygonsOnListJson(void* viewer, const double* xy, const int* counts,
                                                                int partCount, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ConvexHullPolygonJson(void* viewer, const double* ring, int count,
                                                              wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ConvexHullTwoPolygonsJson(void* viewer, const double* a, int aCount,
                                                                  const double* b, int bCount, wchar_t* buffer,
                                                                  int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_FindAndDeleteLoopsJson(void* viewer, const double* xy, const int* counts,
                                                               int partCount, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_FixPolygonJson(void* viewer, const double* ring, int count, wchar_t* buffer,
                                                       int capacity);
/* mode 1 keeps parts that cleaning empties (written as []), 2 clears, any other value fixes. */
VANTREL_VIEWER_EXPORT int VantrelViewer_FixPolylineJson(void* viewer, const double* xy, const int* counts,
                                                        int partCount, int mode, wchar_t* buffer, int capacity);
/* A flat array of point objects: the first ring of the simplified polygon. */
VANTREL_VIEWER_EXPORT int VantrelViewer_SimplifyPolygonRingJson(void* viewer, const double* ring, int count,
                                                                double tolerance, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_SplitPolygonByArcJson(void* viewer, const double* ring, int ringCount,
                                                              const double* arc, int arcCount, wchar_t* buffer,
                                                              int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ArcMakeConnectedJson(void* viewer, const double* arc, int arcCount,
                                                             const double* others, const int* otherCounts,
                                                             int otherCount, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ArcSplitOnCrossJson(void* viewer, const double* arc, int arcCount,
                                                            const double* others, const int* otherCounts,
                                                            int otherCount, wchar_t* buffer, int capacity);
/* The index of the other line equal to arc vertex by vertex, or -1. */
VANTREL_VIEWER_EXPORT int VantrelViewer_FindMatchingArcIndex(void* viewer, const double* arc, int arcCount,
                                                             const double* others, const int* otherCounts,
                                                             int otherCount);

/* ---- Topology results as layers (0 added, -1 failed) and shapes --------- */

VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonUnionLayer(void* viewer, const wchar_t* layerName, const double* a,
                                                             int aCount, const double* b, int bCount,
                                                             const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonIntersectionLayer(void* viewer, const wchar_t* layerName,
                                                                    const double* a, int aCount, const double* b,
                                                                    int bCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonDifferenceLayer(void* viewer, const wchar_t* layerName,
                                                                  const double* a, int aCount, const double* b,
                                                                  int bCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonSymmetricalDifferenceLayer(void* viewer, const wchar_t* layerName,
                                                                             const double* a, int aCount,
                                                                             const double* b, int bCount,
                                                                             const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonUnionOnListLayer(void* viewer, const wchar_t* layerName,
                                                                   const double* xy, const int* counts,
                                                                   int partCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonConvexHullLayer(void* viewer, const wchar_t* layerName,
                                                                  const double* ring, int count,
                                                                  const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonConvexHullTwoLayer(void* viewer, const wchar_t* layerName,
                                                                     const double* a, int aCount, const double* b,
                                                                     int bCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonFindAndDeleteLoopsLayer(void* viewer, const wchar_t* layerName,
                                                                          const double* xy, const int* counts,
                                                                          int partCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonSplitByArcLayer(void* viewer, const wchar_t* layerName,
                                                                  const double* ring, int ringCount,
                                                                  const double* arc, int arcCount,
                                                                  const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddArcMakeConnectedLayer(void* viewer, const wchar_t* layerName,
                                                                 const double* arc, int arcCount,
                                                                 const double* others, const int* otherCounts,
                                                                 int otherCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddArcSplitOnCrossLayer(void* viewer, const wchar_t* layerName,
                                                                const double* arc, int arcCount,
                                                                const double* others, const int* otherCounts,
                                                                int otherCount, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPointBufferLayer(void* viewer, const wchar_t* layerName, double x,
                                                            double y, double distance, int segments,
                                                            const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolylineBufferLayer(void* viewer, const wchar_t* layerName,
                                                               const double* line, int count, double distance,
                                                               int segments, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT int VantrelViewer_AddPolygonBufferLayer(void* viewer, const wchar_t* layerName,
                                                              const double* ring, int count, double distance,
                                                              int segments, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPointBufferShape(void* viewer, double x, double y, double distance,
                                                             int segments, const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolylineBufferShape(void* viewer, const double* line, int count,
                                                                double distance, int segments,
                                                                const wchar_t* styleJson);
VANTREL_VIEWER_EXPORT bool VantrelViewer_AddPolygonBufferShape(void* viewer, const double* ring, int count,
                                                               double distance, int segments,
                                                               const wchar_t* styleJson);

/* ---- Coordinate systems and transforms ---------------------------------- */

VANTREL_VIEWER_EXPORT int VantrelViewer_CoordinateSystemFromEpsgJson(int epsg, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_CoordinateSystemFromAuthorityJson(const wchar_t* authority, int code,
                                                                          wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetCoordinateSystemInfoJson(void* viewer, const wchar_t* definition,
                                                                    wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetCoordinateSystemPreset(void* viewer, const wchar_t* preset);
VANTREL_VIEWER_EXPORT bool VantrelViewer_SetLayerCoordinateSystemPreset(void* viewer, int layerIndex,
                                                                        const wchar_t* preset);
VANTREL_VIEWER_EXPORT bool VantrelViewer_TransformPoint(int sourceEpsg, int targetEpsg, double x, double y,
                                                        double* outX, double* outY);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ScreenToWorld(void* viewer, double screenX, double screenY, double* worldX,
                                                       double* worldY);
VANTREL_VIEWER_EXPORT bool VantrelViewer_WorldToScreen(void* viewer, double worldX, double worldY, double* screenX,
                                                       double* screenY);

/* ---- Spatial relations and measures ------------------------------------- */

VANTREL_VIEWER_EXPORT int VantrelViewer_RelatePolygonRings(void* viewer, const double* a, int aCount,
                                                           const double* b, int bCount, wchar_t* buffer,
                                                           int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_RelatePolygonRingsPattern(void* viewer, const double* a, int aCount,
                                                                   const double* b, int bCount,
                                                                   const wchar_t* pattern);
VANTREL_VIEWER_EXPORT int VantrelViewer_RelatePolylines(void* viewer, const double* a, int aCount, const double* b,
                                                        int bCount, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT bool VantrelViewer_RelatePolylinesPattern(void* viewer, const double* a, int aCount,
                                                                const double* b, int bCount,
                                                                const wchar_t* pattern);
VANTREL_VIEWER_EXPORT bool VantrelViewer_CheckPolygonRing(void* viewer, const double* ring, int count);
VANTREL_VIEWER_EXPORT int VantrelViewer_EvaluateSpatialRelationJson(void* viewer, const wchar_t* leftWkt,
                                                                    const wchar_t* rightWkt, wchar_t* buffer,
                                                                    int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetPolylineCrossingsJson(void* viewer, const double* a, int aCount,
                                                                 const double* b, int bCount, wchar_t* buffer,
                                                                 int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetLinePointToleranceInfoJson(void* viewer, const double* line, int count,
                                                                      double x, double y, double tolerance,
                                                                      wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetPolygonCentroidInfoJson(void* viewer, const double* ring, int count,
                                                                   wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_GetExtentOperationsJson(void* viewer, const wchar_t* requestJson,
                                                                wchar_t* buffer, int capacity);

/* ---- Geometry codecs ---------------------------------------------------- */

VANTREL_VIEWER_EXPORT bool VantrelViewer_ReadGeoJsonPoint(void* viewer, const wchar_t* text, double* x, double* y);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ReadWktPoint(void* viewer, const wchar_t* text, double* x, double* y);
VANTREL_VIEWER_EXPORT bool VantrelViewer_ReadWkbPoint(void* viewer, const unsigned char* bytes, int length,
                                                      double* x, double* y);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadGeoJsonGeometryJson(void* viewer, const wchar_t* text, wchar_t* buffer,
                                                                int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadWkbGeometryJson(void* viewer, const unsigned char* bytes, int length,
                                                            wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadGeoJsonLineStringJson(void* viewer, const wchar_t* text,
                                                                  wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadWktLineStringJson(void* viewer, const wchar_t* text, wchar_t* buffer,
                                                              int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadWkbLineStringJson(void* viewer, const unsigned char* bytes, int length,
                                                              wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadGeoJsonPolygonJson(void* viewer, const wchar_t* text, wchar_t* buffer,
                                                               int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadWktPolygonJson(void* viewer, const wchar_t* text, bool multi,
                                                           wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_ReadWkbPolygonJson(void* viewer, const unsigned char* bytes, int length,
                                                           bool multi, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteGeoJsonPoint(void* viewer, double x, double y, wchar_t* buffer,
                                                          int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteWktPoint(void* viewer, double x, double y, wchar_t* buffer,
                                                      int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteWkbPoint(void* viewer, double x, double y, unsigned char* bytes,
                                                      int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteGeoJsonLineString(void* viewer, const double* xy, int count,
                                                               wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteWktLineString(void* viewer, const double* xy, int count,
                                                           wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteWkbLineString(void* viewer, const double* xy, int count,
                                                           unsigned char* bytes, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteGeoJsonPolygon(void* viewer, const double* xy, const int* counts,
                                                            int ringCount, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteWktPolygon(void* viewer, const double* xy, const int* counts,
                                                        int ringCount, wchar_t* buffer, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteWkbPolygon(void* viewer, const double* xy, const int* counts,
                                                        int ringCount, unsigned char* bytes, int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteLayerLastShapeGeoJson(void* viewer, int layerIndex, wchar_t* buffer,
                                                                   int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteLayerLastShapeWkt(void* viewer, int layerIndex, wchar_t* buffer,
                                                               int capacity);
VANTREL_VIEWER_EXPORT int VantrelViewer_WriteLayerLastShapeWkb(void* viewer, int layerIndex, unsigned char* bytes,
                                                               int capacity);

#ifdef __cplusplus
}
#endif
