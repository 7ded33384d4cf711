#include "ai/interop/PrueTask.h"

#include "ai/interop/TaskOutputs.h"
#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRasterInferenceExecutor.h"

#include <cpl_error.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr const char* kBandNames[kPrueBandCount] = {"B4_B", "B3_B", "B2_B", "B8_B", "B4_A", "B3_A", "B2_A", "B8_A"};

void checkModelContract(const AiModelManifest& manifest)
{
    const QList<std::int64_t> input{1, kPrueBandCount, kPrueTile, kPrueTile};
    const QList<std::int64_t> output{1, kPrueClassCount, kPrueTile, kPrueTile};
    const QList<int> bands{1, 2, 3, 4, 5, 6, 7, 8};
    if (manifest.id != QLatin1StringView(kPruePackageId) || manifest.inputs.size() != 1
        || manifest.inputs.first().shape != input || manifest.outputs.size() != 1
        || manifest.outputs.first().shape != output || manifest.inputAdapters.size() != 1
        || manifest.inputAdapters.first().bands != bands || manifest.outputDecoders.isEmpty())
        throw std::runtime_error("Unsupported PRUE CC-BY model contract.");
}

bool invalidSample(float value, bool hasNoData, double noData)
{
    return !std::isfinite(value) || value < 0.0f || (hasNoData && static_cast<double>(value) == noData);
}

// The source with every invalid sample set to 0, streamed one row at a time.
void writeFiniteInput(GDALDatasetH source, const QString& path, int width, int height, const double* gt,
                      const QByteArray& wkt, const TaskCheck& check)
{
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    TaskDataset copy(driver ? GDALCreate(driver, path.toUtf8().constData(), width, height, kPrueBandCount,
                                         GDT_Float32, nullptr)
                            : nullptr);
    double transform[6];
    std::copy(gt, gt + 6, transform);
    if (!copy || GDALSetGeoTransform(copy.get(), transform) != CE_None
        || GDALSetProjection(copy.get(), wkt.constData()) != CE_None)
        throw std::runtime_error("Cannot create finite PRUE input workspace.");
    std::vector<float> row(static_cast<size_t>(width));
    for (int b = 1; b <= kPrueBandCount; ++b) {
        GDALRasterBandH from = GDALGetRasterBand(source, b);
        GDALRasterBandH to = GDALGetRasterBand(copy.get(), b);
        int hasNoData = 0;
        const double noData = GDALGetRasterNoDataValue(from, &hasNoData);
        for (int y = 0; y < height; ++y) {
            check();
            if (GDALRasterIO(from, GF_Read, 0, y, width, 1, row.data(), width, 1, GDT_Float32, 0, 0) != CE_None)
                throw std::runtime_error("Cannot read PRUE finite input row.");
            for (float& value : row) {
                if (invalidSample(value, hasNoData != 0, noData))
                    value = 0.0f;
            }
            if (GDALRasterIO(to, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float32, 0, 0) != CE_None)
                throw std::runtime_error("Cannot write PRUE finite input row.");
        }
    }
    // Rows still cached are written on close; a failure there must not let the model read
    // a half-written copy.
    CPLErrorReset();
    copy.reset();
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        throw std::runtime_error("Cannot write PRUE finite input row.");
}

} // namespace

const TaskClassPalette& pruePalette()
{
    static const TaskClassPalette palette{{89, 99, 110}, {76, 175, 80}, {255, 206, 50}};
    return palette;
}

QJsonObject prue(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                 const TaskCheck& check)
{
    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    // Open until the workflow ends.
    const TaskDataset source(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                        nullptr, nullptr));
    if (!source || GDALGetRasterCount(source.get()) != kPrueBandCount)
        throw std::runtime_error("PRUE requires eight aligned bi-temporal RGBN bands.");
    const int width = GDALGetRasterXSize(source.get());
    const int height = GDALGetRasterYSize(source.get());
    const std::int64_t pixels = std::int64_t{width} * height;
    if (pixels <= 0 || pixels > kPruePixelBudget)
        throw std::runtime_error("Raster exceeds the task pixel budget.");
    double gt[6];
    if (GDALGetGeoTransform(source.get(), gt) != CE_None || !(std::abs(gt[1] * gt[5] - gt[2] * gt[4]) > 0.0))
        throw std::runtime_error("Invalid PRUE source transform.");
    const QByteArray wkt(GDALGetProjectionRef(source.get()));
    {
        const TaskSpatialReference reference = taskSpatialReferenceFromWkt(wkt);
        if (!reference || OSRValidate(reference.get()) != OGRERR_NONE)
            throw std::runtime_error("Invalid PRUE source CRS.");
    }

    setTaskStage(task, 1, QStringLiteral("Validating PRUE CC-BY package"));
    const AiModelPackage package = openTaskModelPackage(requiredTaskPath(request, QStringLiteral("modelPackagePath")));
    const AiModelManifest& manifest = package.manifest();
    checkModelContract(manifest);

    // Bands 1-3 (window B red, green, blue) stay for the source preview.
    QList<QList<float>> previewBands;
    QByteArray mask(static_cast<qsizetype>(pixels), char(255));
    auto* maskBytes = reinterpret_cast<std::uint8_t*>(mask.data());
    bool invalidSamples = false;
    for (int b = 1; b <= kPrueBandCount; ++b) {
        check();
        QList<float> plane(static_cast<qsizetype>(pixels));
        GDALRasterBandH band = GDALGetRasterBand(source.get(), b);
        if (!band
            || GDALRasterIO(band, GF_Read, 0, 0, width, height, plane.data(), width, height, GDT_Float32, 0, 0)
                   != CE_None)
            throw std::runtime_error("Cannot read PRUE source bands.");
        int hasNoData = 0;
        const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
        float* values = plane.data();
        for (std::int64_t p = 0; p < pixels; ++p) {
            if (invalidSample(values[p], hasNoData != 0, noData)) {
                values[p] = 0.0f;
                maskBytes[p] = 0;
                invalidSamples = true;
            }
        }
        if (b <= 3)
            previewBands.append(std::move(plane));
    }

    const QString finiteInputPath = taskWorkspaceFile(workspace, QStringLiteral("finite-input.tif"));
    if (invalidSamples)
        writeFiniteInput(source.get(), finiteInputPath, width, height, gt, wkt, check);

    AiRasterInferenceRequest inference;
    inference.modelPath = package.modelPath();
    inference.modelId = manifest.id;
    inference.modelVersion = manifest.version;
    inference.modelRevision = manifest.provenance.revision;
    inference.modelSha256 = manifest.modelSha256;
    inference.rasterPath = invalidSamples ? finiteInputPath : rasterPath;
    inference.inputName = manifest.inputs.first().name;
    inference.outputName = manifest.outputs.first().name;
    inference.bands = manifest.inputAdapters.first().bands;
    inference.tiling = manifest.tiling;
    inference.normalization = manifest.normalization;
    inference.outputDecoder = manifest.outputDecoders.first();
    inference.outputMode = 1;
    inference.sessionOptions = taskSessionOptions(request, kDefaultTaskIntraOpThreads);
    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    inference.cancellationRequested = [&task, &timer, deadline] { return taskStopRequested(task, timer, deadline); };

    AiRasterInferenceResult result =
        AiRasterInferenceExecutor::run(inference, taskProgressAdapter(task, kTaskProgressSpanClassification));
    check();
    if (result.cancelled || result.width != width || result.height != height || result.bandCount != 1
        || result.dataType != AiTensorDataType::Int32 || result.data.size() != pixels * 4)
        throw std::runtime_error("Unexpected PRUE class raster layout.");
    result.provenance.sourcePath = rasterPath;

    auto* codes = reinterpret_cast<std::int32_t*>(result.data.data());
    for (std::int64_t p = 0; p < pixels; ++p) {
        if (p % width == 0)
            check();
        if (maskBytes[p] == 0)
            codes[p] = -1;
        else if (codes[p] < 0 || codes[p] >= kPrueClassCount)
            throw std::runtime_error("Unexpected PRUE class code.");
    }

    const QString classesPath = taskWorkspaceFile(workspace, QStringLiteral("classes.tif"));
    const QString previewPath = taskWorkspaceFile(workspace, QStringLiteral("field-rgba.tif"));
    const QString sourcePreviewPath = taskWorkspaceFile(workspace, QStringLiteral("source-rgb.tif"));
    const QString vectorPath = taskWorkspaceFile(workspace, QStringLiteral("fields.gpkg"));

    AiRasterInferenceExecutor::writeGeoTiff(result, classesPath);
    {
        const TaskDataset written(GDALOpen(classesPath.toUtf8().constData(), GA_Update));
        if (!written || GDALSetRasterNoDataValue(GDALGetRasterBand(written.get(), 1), -1.0) != CE_None)
            throw std::runtime_error("Cannot mark PRUE NoData cells.");
    }
    const QJsonArray classPixels = writeClassificationPreview(result, previewPath, check, pruePalette(), kPrueClassCount);
    writeFloodSourcePreview(result, previewBands, mask, sourcePreviewPath, check);
    const std::int64_t polygons = polygonizeLabelRaster(result, result.data, vectorPath, task, check, "class_id",
                                                        "field_predictions", "Field interior", 1);

    if (invalidSamples && !QFile::remove(finiteInputPath))
        throw std::runtime_error("Cannot remove finite PRUE input workspace.");

    QJsonArray bandNames;
    for (const char* name : kBandNames)
        bandNames.append(QString::fromLatin1(name));
    QJsonObject provenance = result.provenance.toJson();
    provenance.insert(QStringLiteral("task"), QStringLiteral("prue-fields"));
    provenance.insert(QStringLiteral("temporalOrder"),
                      QJsonArray{QStringLiteral("window_B"), QStringLiteral("window_A")});
    provenance.insert(QStringLiteral("bandNames"), bandNames);
    provenance.insert(QStringLiteral("invalidInputSamplesZeroFilled"), invalidSamples);
    provenance.insert(QStringLiteral("polygonClass"), 1);

    QJsonObject document = classTaskDocument(QStringLiteral("prue-fields"),
                                             {classesPath, previewPath, sourcePreviewPath, vectorPath, rasterPath},
                                             result, classPixels, polygons, result.processedTiles,
                                             static_cast<qint64>(timer.elapsed()), provenance);
    document.insert(QStringLiteral("interpretation"),
                    QStringLiteral("Agricultural field interior predictions; not legal cadastral boundaries."));
    return document;
}

} // namespace Vantrel::AI
