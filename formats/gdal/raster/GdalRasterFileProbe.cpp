#include "formats/gdal/raster/GdalRasterFileProbe.h"

#include "formats/gdal/common/GdalConfiguration.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/common/GdalHandles.h"

#include <QFileInfo>

namespace Vantrel::Formats::Common::Gdal::RasterFileProbe {

namespace {

// Members past this many are not listed: a zip of a raster holds it and its
// side files.
constexpr int kMemberLimit = 256;

// A path GDAL may be asked about: not empty, and not one that would block
// an open (a FIFO or device).
bool probeable(const QString& path)
{
    if (path.isEmpty())
        return false;
    registerGdalDrivers();
    return !refuseBlockingDatasetPath(path);
}

} // namespace

QString rasterDriver(const QString& path)
{
    if (!probeable(path))
        return {};
    const GdalErrorWatch watch(path);
    // In the local 8-bit encoding, as the raster provider opens it.
    const QByteArray name = path.toLocal8Bit();
    GDALDriverH driver = GDALIdentifyDriverEx(name.constData(), GDAL_OF_RASTER, nullptr, nullptr);
    if (driver == nullptr)
        return {};
    // A GeoPackage or SQLite file is claimed by drivers of both kinds.
    if (GDALGetMetadataItem(driver, GDAL_DCAP_VECTOR, nullptr) != nullptr) {
        const GdalDatasetPtr dataset(
            GDALDataset::FromHandle(GDALOpenEx(name.constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr)));
        if (dataset == nullptr || dataset->GetRasterCount() < 1)
            return {};
    }
    return QString::fromUtf8(GDALGetDescription(driver));
}

QStringList zipMembers(const QString& path)
{
    if (!probeable(path))
        return {};
    const GdalErrorWatch watch(path);
    const QString archive = QStringLiteral("/vsizip/") + QFileInfo(path).absoluteFilePath();
    const CslPtr names(VSIReadDirRecursive(archive.toLocal8Bit().constData()));
    QStringList members;
    for (char** name = names.get(); name != nullptr && *name != nullptr && members.size() < kMemberLimit; ++name) {
        const QString member = QString::fromLocal8Bit(*name);
        if (member.endsWith(QLatin1Char('/')) || member.startsWith(QStringLiteral("__MACOSX/")))
            continue;
        members.append(archive + QLatin1Char('/') + member);
    }
    return members;
}

} // namespace Vantrel::Formats::Common::Gdal::RasterFileProbe
