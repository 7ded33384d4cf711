#pragma once

// Fixtures of the synchronous AI function tests: the runtime's pointwise model, packages
// around it and 600 x 400 three-band rasters made with gdal_create.

#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <gdal.h>

#include <vector>

namespace Vantrel::AI::SyncTesting {

// Written at build time by the runtime's make_models.py beside the test program. Its three
// outputs are y0 = -0.05a + 0.25b - 0.25, y1 = (y0 + y2) / 2, y2 = -0.25a + 0.05b - 0.2c + 0.25
// for input bands a, b, c: class 0 where a + b + c > 2.5, class 2 elsewhere, never class 1.
inline QString pointwiseModel()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sync_models/pointwise.onnx");
}

// Runs a GDAL tool; its standard output, or an empty text when it fails.
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// EPSG:32632, 10 m pixels, three Float32 bands of zeros (class 2); when `leftClassZero`, band 2
// holds 10 in the columns left of 300 (class 0 there).
inline bool makeSyncRaster(const QString& path, bool leftClassZero = true)
{
    const QStringList arguments{QStringLiteral("-q"),         QStringLiteral("-of"),   QStringLiteral("GTiff"),
                                QStringLiteral("-outsize"),   QStringLiteral("600"),   QStringLiteral("400"),
                                QStringLiteral("-bands"),     QStringLiteral("3"),     QStringLiteral("-ot"),
                                QStringLiteral("Float32"),    QStringLiteral("-burn"), QStringLiteral("0"),
                                QStringLiteral("-a_srs"),     QStringLiteral("EPSG:32632"),
                                QStringLiteral("-a_ullr"),    QStringLiteral("500000"), QStringLiteral("5204000"),
                                QStringLiteral("506000"),     QStringLiteral("5200000"), path};
    QProcess process;
    process.start(QStringLiteral("gdal_create"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    if (!leftClassZero)
        return true;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.toUtf8().constData(), GA_Update);
    if (!dataset)
        return false;
    std::vector<float> block(300 * 400, 10.0f);
    const bool written = GDALRasterIO(GDALGetRasterBand(dataset, 2), GF_Write, 0, 0, 300, 400, block.data(), 300,
                                      400, GDT_Float32, 0, 0)
                         == CE_None;
    GDALClose(dataset);
    return written;
}

// A manifest around the pointwise model: id "pointwise", version "1.2", revision "r7",
// tiling 256/16, normalization scale 1 with zero means and unit deviations, class codes
// 10, 20, 30.
inline AiModelPackageBuilder pointwiseBuilder()
{
    AiModelProvenance provenance;
    provenance.sourceUrl = QStringLiteral("https://models.example/pointwise");
    provenance.revision = QStringLiteral("r7");
    AiNormalization normalization;
    normalization.mean = {0.0, 0.0, 0.0};
    normalization.standardDeviation = {1.0, 1.0, 1.0};
    AiModelPackageBuilder builder;
    builder.id(QStringLiteral("pointwise"))
        .version(QStringLiteral("1.2"))
        .modelPath(pointwiseModel())
        .addInput({QStringLiteral("x"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}})
        .addOutput({QStringLiteral("y"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}})
        .tiling({256, 256, 16, 16})
        .normalization(normalization)
        .provenance(provenance)
        .metadataValue(QStringLiteral("classCodes"), QVariantList{10, 20, 30});
    return builder;
}

inline AiModelPackage makeSyncPackage(const QString& directory)
{
    return AiModelPackage::create(directory, pointwiseBuilder().build(), true);
}

} // namespace Vantrel::AI::SyncTesting
