/* A GDAL build that stops after OGR_G_Is3D: the binding must name
   OGR_G_IsMeasured as missing although later names are missing too. */
#define STUB_EXPORT __attribute__((visibility("default")))
STUB_EXPORT void CPLErrorReset(void) {}
STUB_EXPORT void CPLGetLastErrorType(void) {}
STUB_EXPORT void GDALOpenEx(void) {}
STUB_EXPORT void GDALClose(void) {}
STUB_EXPORT void GDALDatasetGetLayer(void) {}
STUB_EXPORT void OGR_L_ResetReading(void) {}
STUB_EXPORT void OGR_L_GetNextFeature(void) {}
STUB_EXPORT void OGR_F_Destroy(void) {}
STUB_EXPORT void OGR_F_GetFID(void) {}
STUB_EXPORT void OGR_F_GetGeometryRef(void) {}
STUB_EXPORT void OGR_G_IsEmpty(void) {}
STUB_EXPORT void OGR_G_GetGeometryType(void) {}
STUB_EXPORT void OGR_GT_Flatten(void) {}
STUB_EXPORT void OGR_G_Is3D(void) {}
STUB_EXPORT void OGR_G_GetPointCount(void) {}
STUB_EXPORT void OGR_F_GetFieldAsDateTime(void) {}
