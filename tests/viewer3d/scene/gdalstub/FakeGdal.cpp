#include "FakeGdal.h"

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

const FakeGdalFeature* feature(void* handle)
{
    return static_cast<FeatureHandle*>(handle)->feature;
}

const FakeGdalGeometry* geometry(void* handle)
{
    return static_cast<const FakeGdalGeometry*>(handle);
}

const FakeGdalField* field(void* feature_, int i)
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
FAKE_GDAL_EXPORT int CPLGetLastErrorType() { return g_errorReset ? g_scenario.lastErrorType : 0; }

FAKE_GDAL_EXPORT void* GDALOpenEx(const char*, unsigned int, const char* const*, const char* const*,
                                  const char* const*)
{
    if (!g_scenario.opens)
        return nullptr;
    ++g_openDatasets;
    g_errorReset = false;
    return &g_dataset;
}
FAKE_GDAL_EXPORT void GDALClose(void*) { --g_openDatasets; }
FAKE_GDAL_EXPORT void* GDALDatasetGetLayer(void*, int index)
{
    return g_scenario.hasLayer && index == 0 ? &g_layer : nullptr;
}
FAKE_GDAL_EXPORT void OGR_L_ResetReading(void*) { g_nextFeature = 0; }
FAKE_GDAL_EXPORT void* OGR_L_GetNextFeature(void*)
{
    if (g_nextFeature >= g_scenario.featureCount)
        return nullptr;
    ++g_liveFeatures;
    return new FeatureHandle{&g_scenario.features[g_nextFeature++]};
}
FAKE_GDAL_EXPORT void OGR_F_Destroy(void* handle)
{
    --g_liveFeatures;
    delete static_cast<FeatureHandle*>(handle);
}
FAKE_GDAL_EXPORT long long OGR_F_GetFID(void* handle) { return feature(handle)->fid; }
FAKE_GDAL_EXPORT void* OGR_F_GetGeometryRef(void* handle)
{
    return const_cast<FakeGdalGeometry*>(feature(handle)->geometry);
}
FAKE_GDAL_EXPORT int OGR_G_IsEmpty(void* handle) { return geometry(handle)->empty; }
FAKE_GDAL_EXPORT int OGR_G_GetGeometryType(void* handle) { return geometry(handle)->type; }
FAKE_GDAL_EXPORT int OGR_GT_Flatten(int type)
{
    return static_cast<int>((static_cast<std::uint32_t>(type) & 0x7fffffffu) % 1000u);
}
FAKE_GDAL_EXPORT int OGR_G_Is3D(void* handle) { return geometry(handle)->is3D; }
FAKE_GDAL_EXPORT int OGR_G_IsMeasured(void* handle) { return geometry(handle)->measured; }
FAKE_GDAL_EXPORT int OGR_G_GetGeometryCount(void* handle) { return geometry(handle)->childCount; }
FAKE_GDAL_EXPORT void* OGR_G_GetGeometryRef(void* handle, int i)
{
    return const_cast<FakeGdalGeometry*>(geometry(handle)->children[i]);
}
FAKE_GDAL_EXPORT int OGR_G_GetPointCount(void* handle) { return geometry(handle)->pointCount; }
FAKE_GDAL_EXPORT double OGR_G_GetX(void* handle, int i) { return geometry(handle)->x[i]; }
FAKE_GDAL_EXPORT double OGR_G_GetY(void* handle, int i) { return geometry(handle)->y[i]; }
FAKE_GDAL_EXPORT double OGR_G_GetZ(void* handle, int i) { return geometry(handle)->z[i]; }
FAKE_GDAL_EXPORT double OGR_G_GetM(void* handle, int i) { return geometry(handle)->m[i]; }
FAKE_GDAL_EXPORT int OGR_F_GetFieldCount(void* handle) { return feature(handle)->fieldCount; }
FAKE_GDAL_EXPORT void* OGR_F_GetFieldDefnRef(void* handle, int i)
{
    const FakeGdalField* f = field(handle, i);
    return f->hasDefinition ? const_cast<FakeGdalField*>(f) : nullptr;
}
FAKE_GDAL_EXPORT const char* OGR_Fld_GetNameRef(void* definition)
{
    return static_cast<FakeGdalField*>(definition)->name;
}
FAKE_GDAL_EXPORT int OGR_Fld_GetType(void* definition) { return static_cast<FakeGdalField*>(definition)->type; }
FAKE_GDAL_EXPORT int OGR_F_IsFieldSetAndNotNull(void* handle, int i) { return field(handle, i)->set; }
FAKE_GDAL_EXPORT int OGR_F_GetFieldAsInteger(void* handle, int i)
{
    return static_cast<int>(field(handle, i)->integer);
}
FAKE_GDAL_EXPORT long long OGR_F_GetFieldAsInteger64(void* handle, int i) { return field(handle, i)->integer; }
FAKE_GDAL_EXPORT double OGR_F_GetFieldAsDouble(void* handle, int i) { return field(handle, i)->real; }
FAKE_GDAL_EXPORT const char* OGR_F_GetFieldAsString(void* handle, int i) { return field(handle, i)->text; }
FAKE_GDAL_EXPORT int OGR_F_GetFieldAsDateTime(void* handle, int i, int* year, int* month, int* day, int* hour,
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
