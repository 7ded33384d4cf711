#pragma once

#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiModelPackageBuilder.h"
#include "support/ai/runtime/AiTestModels.h"
#include "support/ai/runtime/AiTestRasters.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace Vantrel::AI::Testing {

// The constants of make_contract_models.py's detection models (xyxy, 64 x 64 pixels).
struct ContractDetection
{
    std::array<float, 4> box;
    float score;
    int classIndex;
};

inline const std::array<ContractDetection, 6>& contractDetections()
{
    static const std::array<ContractDetection, 6> values{{
        {{4, 4, 20, 20}, 0.9f, 0},
        {{6, 6, 22, 22}, 0.8f, 0},
        {{30, 30, 50, 60}, 0.7f, 1},
        {{40, 8, 60, 24}, 0.3f, 2},
        {{10, 40, 20, 50}, 0.1f, 1},
        {{32, 32, 48, 58}, 0.6f, 2},
    }};
    return values;
}

// Rows of contractDetections() that survive the defaults (0.25, NMS 0.45), by score.
inline const std::array<int, 4>& contractSurvivors()
{
    static const std::array<int, 4> rows{0, 2, 5, 3};
    return rows;
}

// One detection package: a contract model and the manifest around it.
struct DetectionPackageSpec
{
    const char* model = "detection_nchw.onnx";
    AiTensorLayout layout = AiTensorLayout::NCHW;
    QList<std::int64_t> inputShape{1, 3, 64, 64};
    AiTensorDataType inputType = AiTensorDataType::Float32;
    QString adapterSource = QStringLiteral("raster");
    QList<std::int32_t> bands{1, 2, 3};
    QString resize = QStringLiteral("none");
    AiNormalization normalization;
    QList<std::int64_t> boxesShape{6, 4};
    QList<std::int64_t> countShape{6};
    QString scoresActivation = QStringLiteral("none");
    double scoreThreshold = 0.25;
    QVariantMap boxesOptions;
    QVariantMap scoresOptions;
    QVariantMap classesOptions;
    AiTaskKind task = AiTaskKind::ObjectDetection;
    QList<QString> labels{QStringLiteral("car"), QStringLiteral("truck"), QStringLiteral("bus")};
};

inline AiOutputDecoderSpec detectionDecoder(const char* role, const QString& activation, double threshold,
                                            QVariantMap options)
{
    AiOutputDecoderSpec decoder;
    decoder.id = QString::fromLatin1(role);
    decoder.tensor = QString::fromLatin1(role);
    decoder.activation = activation;
    decoder.threshold = threshold;
    options.insert(QStringLiteral("role"), QString::fromLatin1(role));
    decoder.options = options;
    return decoder;
}

inline AiModelManifest detectionManifest(const DetectionPackageSpec& spec)
{
    AiModelManifest m;
    m.schemaVersion = QStringLiteral("1.1");
    m.id = QStringLiteral("contract-detector");
    m.version = QStringLiteral("1.0.0");
    m.task = spec.task;
    m.modelPath = modelPath(spec.model);
    m.inputs = {{QStringLiteral("image"), spec.inputType, spec.layout, spec.inputShape}};
    m.outputs = {{QStringLiteral("boxes"), AiTensorDataType::Float32, AiTensorLayout::Unknown, spec.boxesShape},
                 {QStringLiteral("scores"), AiTensorDataType::Float32, AiTensorLayout::Unknown, spec.countShape},
                 {QStringLiteral("classes"), AiTensorDataType::Float32, AiTensorLayout::Unknown, spec.countShape}};
    AiInputAdapterSpec adapter;
    adapter.tensor = QStringLiteral("image");
    adapter.source = spec.adapterSource;
    adapter.bands = spec.bands;
    adapter.resize = spec.resize;
    m.inputAdapters = {adapter};
    m.outputDecoders = {detectionDecoder("boxes", QStringLiteral("none"), 0.5, spec.boxesOptions),
                        detectionDecoder("scores", spec.scoresActivation, spec.scoreThreshold, spec.scoresOptions),
                        detectionDecoder("classes", QStringLiteral("none"), 0.5, spec.classesOptions)};
    m.normalization = spec.normalization;
    m.labels = spec.labels;
    return m;
}

// Writes the package into folder/name (model copied in) and returns its folder.
inline QString writeDetectionPackage(const QString& folder, const QString& name, const DetectionPackageSpec& spec)
{
    const QString path = QDir(folder).filePath(name);
    AiModelPackage::create(path, detectionManifest(spec), true);
    return path;
}

// Runs a GDAL command-line tool; its standard output, or nothing when it fails.
inline std::optional<QByteArray> runGdalTool(const QString& program, const QStringList& arguments,
                                             const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// A Float32 raster made by gdal_create, its values then written in code: value(band, x, y),
// band 0-based. The geotransform is set when given; EPSG:32632 either way.
inline bool writeDetectionRaster(const QString& path, int width, int height, int bands,
                                 const std::function<float(int, int, int)>& value,
                                 std::optional<std::array<double, 6>> transform)
{
    if (!runGdalTool(QStringLiteral("gdal_create"),
                     {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"),
                      QString::number(width), QString::number(height), QStringLiteral("-bands"),
                      QString::number(bands), QStringLiteral("-ot"), QStringLiteral("Float32"),
                      QStringLiteral("-a_srs"), QStringLiteral("EPSG:32632"), path}))
        return false;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_Update);
    if (!ds)
        return false;
    const bool ok = (!transform || GDALSetGeoTransform(ds, transform->data()) == CE_None)
                     && writeRasterBands(ds, width, height, bands, value);
    GDALClose(ds);
    return ok;
}

} // namespace Vantrel::AI::Testing
