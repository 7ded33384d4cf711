#include "CogFixture.h"

#include <gdal.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace Vantrel::Cloud::Testing {

QString CogFixture::runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return tool + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
    return QString();
}

QString CogFixture::makeCog(const QString& folder, const QString& name, int size, const QStringList& extra)
{
    const QString source = QDir(folder).filePath(name + QStringLiteral(".src.tif"));
    const QString target = QDir(folder).filePath(name);
    const QString n = QString::number(size);
    // A gradient-free constant image compresses to almost nothing; burn per band.
    if (!runTool(QStringLiteral("gdal_create"), {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"), n, n,
                                                 QStringLiteral("-bands"), QStringLiteral("3"), QStringLiteral("-burn"),
                                                 QStringLiteral("10"), QStringLiteral("-burn"), QStringLiteral("120"),
                                                 QStringLiteral("-burn"), QStringLiteral("230"), QStringLiteral("-co"),
                                                 QStringLiteral("COMPRESS=DEFLATE"), source})
             .isEmpty())
        return QString();
    QStringList args{QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("COG"), QStringLiteral("-co"),
                     QStringLiteral("BLOCKSIZE=256"), QStringLiteral("-co"), QStringLiteral("COMPRESS=NONE")};
    for (const QString& option : extra)
        args << QStringLiteral("-co") << option;
    args << source << target;
    const QString error = runTool(QStringLiteral("gdal_translate"), args);
    QFile::remove(source);
    return error.isEmpty() ? target : QString();
}

QString CogFixture::makeStriped(const QString& folder, const QString& name, int size)
{
    const QString target = QDir(folder).filePath(name);
    const QString n = QString::number(size);
    const QString error = runTool(QStringLiteral("gdal_create"),
                                  {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"), n, n,
                                   QStringLiteral("-bands"), QStringLiteral("1"), QStringLiteral("-co"),
                                   QStringLiteral("TILED=NO"), target});
    return error.isEmpty() ? target : QString();
}

QList<CogFixture::Block> CogFixture::blocks(const QString& path, int overview, int xFrom, int yFrom, int xTo, int yTo)
{
    QList<Block> out;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (!dataset)
        return out;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (overview >= 0)
        band = GDALGetOverview(band, overview);
    for (int y = yFrom; band && y <= yTo; ++y) {
        for (int x = xFrom; x <= xTo; ++x) {
            const QByteArray suffix = QByteArray::number(x) + '_' + QByteArray::number(y);
            const char* offset = GDALGetMetadataItem(band, ("BLOCK_OFFSET_" + suffix).constData(), "TIFF");
            const char* size = GDALGetMetadataItem(band, ("BLOCK_SIZE_" + suffix).constData(), "TIFF");
            if (offset && size)
                out.append({QByteArray(offset).toLongLong(), QByteArray(size).toLongLong()});
        }
    }
    GDALClose(dataset);
    return out;
}

QByteArray CogFixture::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace Vantrel::Cloud::Testing
