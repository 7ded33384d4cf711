#include "FakeGdal.h"

// The real declarations, so that every stand-in has GDAL's exact type.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cstdint>

namespace {

FakeGdalScenario g_scenario;
int g_openDatasets = 0;
int g_liveFeatures = 0;
bool g_errorReset = false;
int g_dataset = 0;
int g_layer = 0;
int g_nextFeature = 0;

struct FeatureHandle {
    const FakeGdalFeature* feature;
};

const FakeGdalFeature* feature(OGRFeatureH handle)
{
    return reinterpret_cast<FeatureHandle*>(handle)->feature;
}

const FakeGdalGeometry* geometry(OGRGeometryH handle)
{
    return reinterpret_cast<const FakeGdalGeometry*>(handle);
}

const FakeGdalField* field(OGRFeatureH feature_, int i)
{
    return &feature(feature_)->fields[i];
}

} // namespace

extern "C" {

FAKE_GDAL_EXPORT void fakeGdalSetScenario(const FakeGdalScenario* scenario)
{
    g_scenario = *scenario;
}
FAKE_GDAL_EXPORT int fakeGdalOpenDatasets() { return g_openDatasets; }
FAKE_GDAL_EXPORT int fakeGdalLiveFeatures() { return g_liveFeatures; }

FAKE_GDAL_EXPORT void CPLErrorReset() { g_errorReset = true; }
FAKE_GDAL_EXPORT CPLErr CPLGetLastErrorType() { return static_cast<CPLErr>(g_errorReset ? g_scenario.lastErrorType : 0); }

FAKE_GDAL_EXPORT GDALDatasetH GDALOpenEx(const char*, unsigned int, const char* const*, const char* const*,
                                  const char* const*)
{
    if (!g_scenario.opens)
        return nullptr;
    ++g_openDatasets;
    g_errorReset = false;
    return static_cast<GDALDatasetH>(&g_dataset);
}
FAKE_GDAL_EXPORT void GDALClose(GDALDatasetH) { --g_openDatasets; }
FAKE_GDAL_EXPORT OGRLayerH GDALDatasetGetLayer(GDALDatasetH, int index)
{
    return g_scenario.hasLayer && index == 0 ? reinterpret_cast<OGRLayerH>(&g_layer) : nullptr;
}
FAKE_GDAL_EXPORT void OGR_L_ResetReading(OGRLayerH) { g_nextFeature = 0; }
FAKE_GDAL_EXPORT OGRFeatureH OGR_L_GetNextFeature(OGRLayerH)
{
    if (g_nextFeature >= g_scenario.featureCount)
        return nullptr;
    ++g_liveFeatures;
    return reinterpret_cast<OGRFeatureH>(new FeatureHandle{&g_scenario.features[g_nextFeature++]});
}
FAKE_GDAL_EXPORT void OGR_F_Destroy(OGRFeatureH handle)
{
    --g_liveFeatures;
    delete reinterpret_cast<FeatureHandle*>(handle);
}
FAKE_GDAL_EXPORT GIntBig OGR_F_GetFID(OGRFeatureH handle) { return feature(handle)->fid; }
FAKE_GDAL_EXPORT OGRGeometryH OGR_F_GetGeometryRef(OGRFeatureH handle)
{
    return reinterpret_cast<OGRGeometryH>(const_cast<FakeGdalGeometry*>(feature(handle)->geometry));
}
FAKE_GDAL_EXPORT OGRBoolean OGR_G_IsEmpty(OGRGeometryH handle) { return geometry(handle)->empty; }
FAKE_GDAL_EXPORT OGRwkbGeometryType OGR_G_GetGeometryType(OGRGeometryH handle)
{
    return static_cast<OGRwkbGeometryType>(geometry(handle)->type);
}
FAKE_GDAL_EXPORT OGRwkbGeometryType OGR_GT_Flatten(OGRwkbGeometryType type)
{
    return static_cast<OGRwkbGeometryType>((static_cast<std::uint32_t>(type) & 0x7fffffffu) % 1000u);
}
FAKE_GDAL_EXPORT int OGR_G_Is3D(OGRGeometryH handle) { return geometry(handle)->is3D; }
FAKE_GDAL_EXPORT int OGR_G_IsMeasured(OGRGeometryH handle) { return geometry(handle)->measured; }
FAKE_GDAL_EXPORT int OGR_G_GetGeometryCount(OGRGeometryH handle) { return geometry(handle)->childCount; }
FAKE_GDAL_EXPORT OGRGeometryH OGR_G_GetGeometryRef(OGRGeometryH handle, int i)
{
    return reinterpret_cast<OGRGeometryH>(const_cast<FakeGdalGeometry*>(geometry(handle)->children[i]));
}
FAKE_GDAL_EXPORT int OGR_G_GetPointCount(OGRGeometryH handle) { return geometry(handle)->pointCount; }
FAKE_GDAL_EXPORT double OGR_G_GetX(OGRGeometryH handle, int i) { return geometry(handle)->x[i]; }
FAKE_GDAL_EXPORT double OGR_G_GetY(OGRGeometryH handle, int i) { return geometry(handle)->y[i]; }
FAKE_GDAL_EXPORT double OGR_G_GetZ(OGRGeometryH handle, int i) { return geometry(handle)->z[i]; }
FAKE_GDAL_EXPORT double OGR_G_GetM(OGRGeometryH handle, int i) { return geometry(handle)->m[i]; }
FAKE_GDAL_EXPORT int OGR_F_GetFieldCount(OGRFeatureH handle) { return feature(handle)->fieldCount; }
FAKE_GDAL_EXPORT OGRFieldDefnH OGR_F_GetFieldDefnRef(OGRFeatureH handle, int i)
{
    const FakeGdalField* f = field(handle, i);
    return f->hasDefinition ? reinterpret_cast<OGRFieldDefnH>(const_cast<FakeGdalField*>(f)) : nullptr;
}
FAKE_GDAL_EXPORT const char* OGR_Fld_GetNameRef(OGRFieldDefnH definition)
{
    return reinterpret_cast<FakeGdalField*>(definition)->name;
}
FAKE_GDAL_EXPORT OGRFieldType OGR_Fld_GetType(OGRFieldDefnH definition)
{
    return static_cast<OGRFieldType>(reinterpret_cast<FakeGdalField*>(definition)->type);
}
FAKE_GDAL_EXPORT int OGR_F_IsFieldSetAndNotNull(OGRFeatureH handle, int i) { return field(handle, i)->set; }
FAKE_GDAL_EXPORT int OGR_F_GetFieldAsInteger(OGRFeatureH handle, int i)
{
    return static_cast<int>(field(handle, i)->integer);
}
FAKE_GDAL_EXPORT GIntBig OGR_F_GetFieldAsInteger64(OGRFeatureH handle, int i) { return field(handle, i)->integer; }
FAKE_GDAL_EXPORT double OGR_F_GetFieldAsDouble(OGRFeatureH handle, int i) { return field(handle, i)->real; }
FAKE_GDAL_EXPORT const char* OGR_F_GetFieldAsString(OGRFeatureH handle, int i) { return field(handle, i)->text; }
FAKE_GDAL_EXPORT int OGR_F_GetFieldAsDateTime(OGRFeatureH handle, int i, int* year, int* month, int* day, int* hour,
                                              int* minute, int* second, int* zone)
{
    const FakeGdalField* f = field(handle, i);
    if (!f->dateConverts)
        return 0;
    *year = f->date[0];
    *month = f->date[1];
    *day = f->date[2];
    *hour = f->date[3];
    *minute = f->date[4];
    *second = f->date[5];
    *zone = 100;
    return 1;
}

} // extern "C"
