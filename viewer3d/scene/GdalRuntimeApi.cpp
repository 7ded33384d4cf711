#include "viewer3d/scene/GdalRuntimeApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace Vantrel3D {

namespace {

std::mutex& libraryNameMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& libraryNameForTesting()
{
    static QString name;
    return name;
}

QString gdalLibraryName()
{
    std::lock_guard<std::mutex> lock(libraryNameMutex());
    const QString& name = libraryNameForTesting();
    return name.isEmpty() ? QStringLiteral(VANTREL_GDAL_SONAME) : name;
}

// The path of an already loaded module of that name, or a null string when
// none is loaded. Throws when one is loaded but its path is unusable.
QString loadedModulePath(const QString& name)
{
    const QByteArray encoded = QFile::encodeName(name);
    void* handle = dlopen(encoded.constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return {};
    link_map* map = nullptr;
    QString path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        path = QFile::decodeName(map->l_name);
    // Only drops the reference RTLD_NOLOAD added; the module stays loaded.
    dlclose(handle);
    if (!GdalRuntimeApi::acceptsModulePath(path))
        throw std::runtime_error("Cannot locate the loaded GDAL module.");
    return path;
}

template <typename Function>
void resolveFunction(QLibrary& library, Function& target, const char* name)
{
    target = reinterpret_cast<Function>(library.resolve(name));
    if (!target)
        throw std::runtime_error(std::string("The deployed GDAL library is missing ") + name + ".");
}

} // namespace

void setGdalRuntimeLibraryForTesting(const QString& name)
{
    std::lock_guard<std::mutex> lock(libraryNameMutex());
    libraryNameForTesting() = name;
}

bool GdalRuntimeApi::acceptsModulePath(const QString& path)
{
    const std::size_t length = path.toStdWString().size();
    return length > 0 && length < 32768;
}

GdalRuntimeApi::GdalRuntimeApi(SourcePayloadBudget* budgetIn, const std::function<void()>& checkCancelledIn)
    : budget(budgetIn)
    , checkCancelled(checkCancelledIn)
{
    const QString name = gdalLibraryName();
    const QString loaded = loadedModulePath(name);
    library.setFileName(loaded.isNull() ? QDir(QCoreApplication::applicationDirPath()).filePath(name) : loaded);
    if (!library.load())
        throw std::runtime_error("Cannot load the deployed GDAL library: " + library.errorString().toStdString());

    resolveFunction(library, CPLErrorReset, "CPLErrorReset");
    resolveFunction(library, CPLGetLastErrorType, "CPLGetLastErrorType");
    resolveFunction(library, GDALOpenEx, "GDALOpenEx");
    resolveFunction(library, GDALClose, "GDALClose");
    resolveFunction(library, GDALDatasetGetLayer, "GDALDatasetGetLayer");
    resolveFunction(library, OGR_L_ResetReading, "OGR_L_ResetReading");
    resolveFunction(library, OGR_L_GetNextFeature, "OGR_L_GetNextFeature");
    resolveFunction(library, OGR_F_Destroy, "OGR_F_Destroy");
    resolveFunction(library, OGR_F_GetFID, "OGR_F_GetFID");
    resolveFunction(library, OGR_F_GetGeometryRef, "OGR_F_GetGeometryRef");
    resolveFunction(library, OGR_G_IsEmpty, "OGR_G_IsEmpty");
    resolveFunction(library, OGR_G_GetGeometryType, "OGR_G_GetGeometryType");
    resolveFunction(library, OGR_GT_Flatten, "OGR_GT_Flatten");
    resolveFunction(library, OGR_G_Is3D, "OGR_G_Is3D");
    resolveFunction(library, OGR_G_IsMeasured, "OGR_G_IsMeasured");
    resolveFunction(library, OGR_G_GetGeometryCount, "OGR_G_GetGeometryCount");
    resolveFunction(library, OGR_G_GetGeometryRef, "OGR_G_GetGeometryRef");
    resolveFunction(library, OGR_G_GetPointCount, "OGR_G_GetPointCount");
    resolveFunction(library, OGR_G_GetX, "OGR_G_GetX");
    resolveFunction(library, OGR_G_GetY, "OGR_G_GetY");
    resolveFunction(library, OGR_G_GetZ, "OGR_G_GetZ");
    resolveFunction(library, OGR_G_GetM, "OGR_G_GetM");
    resolveFunction(library, OGR_F_GetFieldCount, "OGR_F_GetFieldCount");
    resolveFunction(library, OGR_F_GetFieldDefnRef, "OGR_F_GetFieldDefnRef");
    resolveFunction(library, OGR_Fld_GetNameRef, "OGR_Fld_GetNameRef");
    resolveFunction(library, OGR_Fld_GetType, "OGR_Fld_GetType");
    resolveFunction(library, OGR_F_IsFieldSetAndNotNull, "OGR_F_IsFieldSetAndNotNull");
    resolveFunction(library, OGR_F_GetFieldAsInteger, "OGR_F_GetFieldAsInteger");
    resolveFunction(library, OGR_F_GetFieldAsInteger64, "OGR_F_GetFieldAsInteger64");
    resolveFunction(library, OGR_F_GetFieldAsDouble, "OGR_F_GetFieldAsDouble");
    resolveFunction(library, OGR_F_GetFieldAsString, "OGR_F_GetFieldAsString");
    resolveFunction(library, OGR_F_GetFieldAsDateTime, "OGR_F_GetFieldAsDateTime");
}

// QLibrary's destructor leaves the module loaded, which the pointers rely on.
GdalRuntimeApi::~GdalRuntimeApi() = default;

} // namespace Vantrel3D
