#pragma once

// Rasters for the prompt segmentation tests: made by gdal_create (EPSG:32632, 10 m pixels),
// then filled in code.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gdal.h>

#include <functional>
#include <vector>

namespace Vantrel::AI::Testing {

// Runs a GDAL tool; its exit code, or -1 when it did not run to the end.
inline int promptRunTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

// value(band, column, row), band counted from 1.
inline bool writePromptRaster(const QString& path, int width, int height, int bands,
                              const std::function<float(int, int, int)>& value)
{
    const QStringList arguments{QStringLiteral("-q"),
                                QStringLiteral("-of"), QStringLiteral("GTiff"),
                                QStringLiteral("-outsize"), QString::number(width), QString::number(height),
                                QStringLiteral("-bands"), QString::number(bands),
                                QStringLiteral("-ot"), QStringLiteral("Float32"),
                                QStringLiteral("-a_srs"), QStringLiteral("EPSG:32632"),
                                QStringLiteral("-a_ullr"), QStringLiteral("500000"), QStringLiteral("5200000"),
                                QString::number(500000 + 10 * width), QString::number(5200000 - 10 * height),
                                path};
    if (promptRunTool(QStringLiteral("gdal_create"), arguments) != 0)
        return false;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_Update);
    if (!ds)
        return false;
    std::vector<float> row(static_cast<size_t>(width));
    bool ok = true;
    for (int b = 1; b <= bands && ok; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b);
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = value(b, x, y);
            ok = GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float32, 0, 0) == CE_None;
        }
    }
    GDALClose(ds);
    return ok;
}

// Four bands; band 2 - band 4 is high on the water patch (columns 4-9, rows 2-5), bands 1-3
// are bright on the roof patch (columns 14-17, rows 10-13), band 4 - band 1 is high on the field
// (columns 0-3, rows 14-19). 20 x 20 pixels.
inline float promptLandscape(int band, int x, int y)
{
    const bool water = x >= 4 && x <= 9 && y >= 2 && y <= 5;
    const bool roof = x >= 14 && x <= 17 && y >= 10 && y <= 13;
    const bool field = x <= 3 && y >= 14;
    switch (band) {
    case 1:
        return roof ? 250.0f : (field ? 0.0f : 40.0f);
    case 2:
        return water ? 200.0f : (roof ? 250.0f : 30.0f);
    case 3:
        return roof ? 250.0f : 20.0f;
    default:
        return water ? 0.0f : (field || roof ? 240.0f : 60.0f);
    }
}

} // namespace Vantrel::AI::Testing
