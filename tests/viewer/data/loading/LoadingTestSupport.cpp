#include "tests/viewer/data/loading/LoadingTestSupport.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFileInfo>

#include <cpl_conv.h>
#include <gdal.h>

namespace Vantrel::Viewer::Loading::Tests {

bool writeGeoTiff(const QString& path, int width, int height)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (driver == nullptr)
        return false;
    const char* options[] = {"TILED=YES", nullptr};
    GDALDatasetH dataset =
        GDALCreate(driver, path.toUtf8().constData(), width, height, 1, GDT_Byte, const_cast<char**>(options));
    if (dataset == nullptr)
        return false;
    double transform[6] = {500000.0, 10.0, 0.0, 6000000.0, 0.0, -10.0};
    GDALSetGeoTransform(dataset, transform);
    GDALFillRaster(GDALGetRasterBand(dataset, 1), 7.0, 0.0);
    GDALClose(dataset);
    return true;
}

bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    void* zip = CPLCreateZip(path.toUtf8().constData(), nullptr);
    if (zip == nullptr)
        return false;
    bool ok = true;
    for (const auto& entry : entries) {
        ok = ok && CPLCreateFileInZip(zip, entry.first.toUtf8().constData(), nullptr) == CE_None
             && CPLWriteFileInZip(zip, entry.second.constData(), static_cast<int>(entry.second.size())) == CE_None
             && CPLCloseFileInZip(zip) == CE_None;
    }
    return CPLCloseZip(zip) == CE_None && ok;
}

bool writeSquaresShapefile(const QString& path, int featureCount)
{
    Formats::Tests::FixtureLayer layer;
    layer.name = QFileInfo(path).completeBaseName();
    layer.geometryType = wkbPolygon;
    layer.epsg = 32633;
    layer.fields = {{QStringLiteral("name"), OFTString}};
    for (int i = 0; i < featureCount; ++i) {
        const double x = 500000.0 + i * 100.0;
        layer.features.append({QStringLiteral("POLYGON ((%1 6000000, %2 6000000, %2 6000050, %1 6000050, %1 6000000))")
                                   .arg(x, 0, 'f', 1)
                                   .arg(x + 50.0, 0, 'f', 1),
                               {QStringLiteral("square %1").arg(i)}});
    }
    return Formats::Tests::createDataset(path, QStringLiteral("ESRI Shapefile"), {layer});
}

QStringList fieldColumns(const QStringList& lines, const QString& channel)
{
    QStringList matching;
    // timestamp, sequence, level, category, channel, event, thread, elapsed, fields
    for (const QString& line : lines) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() >= 9 && columns[4] == channel)
            matching.append(columns[8]);
    }
    return matching;
}

std::function<void(int)> CallbackLog::progress()
{
    return [this](int percent) { reports.append({true, percent, QString()}); };
}

std::function<void(const QString&)> CallbackLog::status()
{
    return [this](const QString& text) { reports.append({false, 0, text}); };
}

QList<int> CallbackLog::progressValues() const
{
    QList<int> values;
    for (const Report& report : reports) {
        if (report.isProgress)
            values.append(report.percent);
    }
    return values;
}

QStringList CallbackLog::statusTexts() const
{
    QStringList texts;
    for (const Report& report : reports) {
        if (!report.isProgress)
            texts.append(report.status);
    }
    return texts;
}

} // namespace Vantrel::Viewer::Loading::Tests
