#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/GdalRuntimeApi.h"

#include "GdalMutexProbe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <stdexcept>

namespace {

using Vantrel3D::GdalRuntimeApi;

struct GdalRuntimeApiLibraryReset {
    explicit GdalRuntimeApiLibraryReset(const QString& name) { Vantrel3D::setGdalRuntimeLibraryForTesting(name); }
    ~GdalRuntimeApiLibraryReset() { Vantrel3D::setGdalRuntimeLibraryForTesting({}); }
};

QString gdalRuntimeApiConstructionError()
{
    try {
        Vantrel3D::SourcePayloadBudget budget;
        GdalRuntimeApi api(&budget, {});
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(GdalRuntimeApiTest, ResolvesEveryFunctionFromTheGdalTheProcessLoaded)
{
    Vantrel3D::SourcePayloadBudget budget;
    int calls = 0;
    GdalRuntimeApi api(&budget, [&calls] { ++calls; });
    EXPECT_EQ(api.budget, &budget);
    ASSERT_TRUE(api.checkCancelled);
    api.checkCancelled();
    EXPECT_EQ(calls, 1);

    // No GDAL lies beside the test program: only the loaded module can be it.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&::GDALOpenEx), &info), 0);
    EXPECT_EQ(QFileInfo(api.library.fileName()).canonicalFilePath(),
              QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath());

    const void* resolved[] = {
        reinterpret_cast<void*>(api.CPLErrorReset),         reinterpret_cast<void*>(api.CPLGetLastErrorType),
        reinterpret_cast<void*>(api.GDALOpenEx),            reinterpret_cast<void*>(api.GDALClose),
        reinterpret_cast<void*>(api.GDALDatasetGetLayer),   reinterpret_cast<void*>(api.OGR_L_ResetReading),
        reinterpret_cast<void*>(api.OGR_L_GetNextFeature),  reinterpret_cast<void*>(api.OGR_F_Destroy),
        reinterpret_cast<void*>(api.OGR_F_GetFID),          reinterpret_cast<void*>(api.OGR_F_GetGeometryRef),
        reinterpret_cast<void*>(api.OGR_G_IsEmpty),         reinterpret_cast<void*>(api.OGR_G_GetGeometryType),
        reinterpret_cast<void*>(api.OGR_GT_Flatten),        reinterpret_cast<void*>(api.OGR_G_Is3D),
        reinterpret_cast<void*>(api.OGR_G_IsMeasured),      reinterpret_cast<void*>(api.OGR_G_GetGeometryCount),
        reinterpret_cast<void*>(api.OGR_G_GetGeometryRef),  reinterpret_cast<void*>(api.OGR_G_GetPointCount),
        reinterpret_cast<void*>(api.OGR_G_GetX),            reinterpret_cast<void*>(api.OGR_G_GetY),
        reinterpret_cast<void*>(api.OGR_G_GetZ),            reinterpret_cast<void*>(api.OGR_G_GetM),
        reinterpret_cast<void*>(api.OGR_F_GetFieldCount),   reinterpret_cast<void*>(api.OGR_F_GetFieldDefnRef),
        reinterpret_cast<void*>(api.OGR_Fld_GetNameRef),    reinterpret_cast<void*>(api.OGR_Fld_GetType),
        reinterpret_cast<void*>(api.OGR_F_IsFieldSetAndNotNull),
        reinterpret_cast<void*>(api.OGR_F_GetFieldAsInteger),
        reinterpret_cast<void*>(api.OGR_F_GetFieldAsInteger64),
        reinterpret_cast<void*>(api.OGR_F_GetFieldAsDouble),
        reinterpret_cast<void*>(api.OGR_F_GetFieldAsString),
        reinterpret_cast<void*>(api.OGR_F_GetFieldAsDateTime),
    };
    for (const void* function : resolved)
        EXPECT_NE(function, nullptr);
    // The very functions the linked libraries call, so their registration applies.
    EXPECT_EQ(reinterpret_cast<void*>(api.GDALOpenEx), reinterpret_cast<void*>(&::GDALOpenEx));
    EXPECT_EQ(reinterpret_cast<void*>(api.OGR_F_GetFieldAsDateTime),
              reinterpret_cast<void*>(&::OGR_F_GetFieldAsDateTime));
}

TEST(GdalRuntimeApiTest, NamesTheFirstMissingFunctionInTableOrder)
{
    const GdalRuntimeApiLibraryReset reset(QStringLiteral("libviewer3d_gdal_stub_first14.so"));
    EXPECT_EQ(gdalRuntimeApiConstructionError(), QStringLiteral("The deployed GDAL library is missing OGR_G_IsMeasured."));
}

TEST(GdalRuntimeApiTest, NoLoadedAndNoDeployedLibraryGivesTheLoaderText)
{
    const GdalRuntimeApiLibraryReset reset(QStringLiteral("libviewer3d_no_such_gdal.so"));
    const QString prefix = QStringLiteral("Cannot load the deployed GDAL library: ");
    const QString error = gdalRuntimeApiConstructionError();
    ASSERT_TRUE(error.startsWith(prefix)) << error.toStdString();
    // The loader's text names the file it looked for beside the program.
    EXPECT_TRUE(error.mid(prefix.size()).contains(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libviewer3d_no_such_gdal.so"))))
        << error.toStdString();
}

TEST(GdalRuntimeApiTest, PrefersTheLoadedModuleOverTheLibraryBesideTheProgram)
{
    const QString name = QStringLiteral("libviewer3d_fake_gdal_elsewhere.so");
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    ASSERT_TRUE(QFile::exists(besideProgram));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString elsewhere = folder.filePath(name);
    ASSERT_TRUE(QFile::copy(besideProgram, elsewhere));
    QLibrary loaded(elsewhere);
    ASSERT_TRUE(loaded.load()) << loaded.errorString().toStdString();

    const GdalRuntimeApiLibraryReset reset(name);
    Vantrel3D::SourcePayloadBudget budget;
    GdalRuntimeApi api(&budget, {});
    EXPECT_EQ(api.library.fileName(), elsewhere);
    EXPECT_EQ(reinterpret_cast<void*>(api.GDALOpenEx), loaded.resolve("GDALOpenEx"));
}

TEST(GdalRuntimeApiTest, AcceptsModulePathsUpToTheWideCharacterLimit)
{
    struct Case {
        QString path;
        bool accepted;
    };
    const QString emoji = QString::fromUcs4(U"\U0001F30D");
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("/"), true},
        {QString(32767, QLatin1Char('a')), true},
        {QString(32768, QLatin1Char('a')), false},
        // Counted in wchar_t units (code points here), not UTF-16 units.
        {emoji.repeated(32767), true},
        {emoji.repeated(32768), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GdalRuntimeApi::acceptsModulePath(c.path), c.accepted) << c.path.size();
}

TEST(GdalRuntimeApiTest, RegistrationMutexIsOneObjectAcrossLibraries)
{
    EXPECT_EQ(gdalMutexProbeAddress(), static_cast<const void*>(&Vantrel3D::gdalRegistrationMutex()));
    EXPECT_EQ(&Vantrel3D::gdalRegistrationMutex(), &Vantrel3D::gdalRegistrationMutex());
}
