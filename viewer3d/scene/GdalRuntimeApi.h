#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SourcePayloadBudget.h"

#include <QLibrary>
#include <QString>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <functional>

namespace Vantrel3D {

// The OGR feature and geometry calls of the vector detail reader, resolved by
// name from the GDAL module the process has already loaded (so the linked
// libraries' driver registration applies), or else from the GDAL library
// beside the application. One per read, on the caller's stack. The module is
// never unloaded, so the pointers stay valid for the whole read.
class VANTREL_VIEWER3D_EXPORT GdalRuntimeApi {
public:
    // Finds and loads the module and resolves every function, or throws
    // std::runtime_error naming what failed.
    GdalRuntimeApi(SourcePayloadBudget* budget, const std::function<void()>& checkCancelled);
    ~GdalRuntimeApi();
    GdalRuntimeApi(const GdalRuntimeApi&) = delete;
    GdalRuntimeApi& operator=(const GdalRuntimeApi&) = delete;

    // A loaded module's path is usable when it is not empty and fits the
    // 32,767-character limit of module paths (counted in wchar_t units).
    static bool acceptsModulePath(const QString& path);

    QLibrary library;
    SourcePayloadBudget* budget = nullptr;
    std::function<void()> checkCancelled;

    // In resolving order: the first missing one is the one reported.
    decltype(&::CPLErrorReset) CPLErrorReset = nullptr;
    decltype(&::CPLGetLastErrorType) CPLGetLastErrorType = nullptr;
    decltype(&::GDALOpenEx) GDALOpenEx = nullptr;
    decltype(&::GDALClose) GDALClose = nullptr;
    decltype(&::GDALDatasetGetLayer) GDALDatasetGetLayer = nullptr;
    decltype(&::OGR_L_ResetReading) OGR_L_ResetReading = nullptr;
    decltype(&::OGR_L_GetNextFeature) OGR_L_GetNextFeature = nullptr;
    decltype(&::OGR_F_Destroy) OGR_F_Destroy = nullptr;
    decltype(&::OGR_F_GetFID) OGR_F_GetFID = nullptr;
    decltype(&::OGR_F_GetGeometryRef) OGR_F_GetGeometryRef = nullptr;
    decltype(&::OGR_G_IsEmpty) OGR_G_IsEmpty = nullptr;
    decltype(&::OGR_G_GetGeometryType) OGR_G_GetGeometryType = nullptr;
    decltype(&::OGR_GT_Flatten) OGR_GT_Flatten = nullptr;
    decltype(&::OGR_G_Is3D) OGR_G_Is3D = nullptr;
    decltype(&::OGR_G_IsMeasured) OGR_G_IsMeasured = nullptr;
    decltype(&::OGR_G_GetGeometryCount) OGR_G_GetGeometryCount = nullptr;
    decltype(&::OGR_G_GetGeometryRef) OGR_G_GetGeometryRef = nullptr;
    decltype(&::OGR_G_GetPointCount) OGR_G_GetPointCount = nullptr;
    decltype(&::OGR_G_GetX) OGR_G_GetX = nullptr;
    decltype(&::OGR_G_GetY) OGR_G_GetY = nullptr;
    decltype(&::OGR_G_GetZ) OGR_G_GetZ = nullptr;
    decltype(&::OGR_G_GetM) OGR_G_GetM = nullptr;
    decltype(&::OGR_F_GetFieldCount) OGR_F_GetFieldCount = nullptr;
    decltype(&::OGR_F_GetFieldDefnRef) OGR_F_GetFieldDefnRef = nullptr;
    decltype(&::OGR_Fld_GetNameRef) OGR_Fld_GetNameRef = nullptr;
    decltype(&::OGR_Fld_GetType) OGR_Fld_GetType = nullptr;
    decltype(&::OGR_F_IsFieldSetAndNotNull) OGR_F_IsFieldSetAndNotNull = nullptr;
    decltype(&::OGR_F_GetFieldAsInteger) OGR_F_GetFieldAsInteger = nullptr;
    decltype(&::OGR_F_GetFieldAsInteger64) OGR_F_GetFieldAsInteger64 = nullptr;
    decltype(&::OGR_F_GetFieldAsDouble) OGR_F_GetFieldAsDouble = nullptr;
    decltype(&::OGR_F_GetFieldAsString) OGR_F_GetFieldAsString = nullptr;
    decltype(&::OGR_F_GetFieldAsDateTime) OGR_F_GetFieldAsDateTime = nullptr;
};

// Test seam: a library name to look up and load in place of the deployed
// GDAL's (looked up among the loaded modules first, then beside the
// application). Empty restores GDAL.
VANTREL_VIEWER3D_EXPORT void setGdalRuntimeLibraryForTesting(const QString& name);

} // namespace Vantrel3D
