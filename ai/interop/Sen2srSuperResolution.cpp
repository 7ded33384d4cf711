#include "ai/interop/Sen2srTask.h"

#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiSession.h"
#include "ai/runtime/AiTensor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLatin1StringView>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

constexpr char kSourceError[] = "Expected georeferenced four-band Float32 raw-DN source.";
constexpr char kPackageError[] = "Wrong or invalid SEN2SRLite package.";
constexpr char kInputValueError[] = "Source must be finite nonnegative DN with external nodata/cloud handling.";
constexpr char kOutputError[] = "Invalid super-resolution output.";
constexpr std::int64_t kSen2srTileOutputBytes =
    std::int64_t{4} * kSen2srOutputTile * kSen2srOutputTile * static_cast<std::int64_t>(sizeof(float));

void checkSource(const AiRasterInferenceResult& source)
{
    const auto side = [](std::int32_t value) { return value >= kSen2srMinimumSide && value <= kSen2srMaximumSide; };
    if (!side(source.width) || !side(source.height) || source.bandCount != 4
        || source.dataType != AiTensorDataType::Float32 || source.geoTransform.size() != 6
        || source.projectionWkt.isEmpty()
        || source.data.size() != std::int64_t{16} * source.width * source.height)
        throw std::invalid_argument(kSourceError);
}

AiModelPackage openSen2srPackage(const QString& packagePath)
{
    AiModelPackage package;
    try {
        package = AiModelPackage::open(packagePath);
    } catch (const std::exception&) {
        // A folder without a readable manifest is as wrong as a package of another model.
        throw std::invalid_argument(kPackageError);
    }
    if (!package.validationErrors().isEmpty() || package.manifest().id != QLatin1StringView(kSen2srPackageId))
        throw std::invalid_argument(kPackageError);
    return package;
}

AiRasterInferenceResult stoppedRecord(AiRasterInferenceResult record)
{
    record.data.clear();
    record.cancelled = true;
    record.provenance.cancelled = true;
    return record;
}

// Source indices of one tile axis: the core start minus the halo, mirrored at the edges.
std::array<std::int64_t, kSen2srInputTile> tileAxis(std::int64_t start, std::int64_t size)
{
    std::array<std::int64_t, kSen2srInputTile> axis{};
    for (std::int32_t i = 0; i < kSen2srInputTile; ++i)
        axis[static_cast<size_t>(i)] = sen2srMirrorIndex(start - kSen2srHalo + i, size);
    return axis;
}

void fillTile(const float* planes, std::int64_t width, std::int64_t height, std::int64_t x0, std::int64_t y0,
              float* tile)
{
    const auto rows = tileAxis(y0, height);
    const auto columns = tileAxis(x0, width);
    const std::int64_t plane = width * height;
    for (std::int64_t band = 0; band < 4; ++band) {
        for (std::int32_t r = 0; r < kSen2srInputTile; ++r) {
            const float* line = planes + band * plane + rows[static_cast<size_t>(r)] * width;
            float* target = tile + (band * kSen2srInputTile + r) * kSen2srInputTile;
            for (std::int32_t c = 0; c < kSen2srInputTile; ++c) {
                const float value = line[columns[static_cast<size_t>(c)]];
                if (!std::isfinite(value) || value < 0.0f)
                    throw std::invalid_argument(kInputValueError);
                target[c] = value;
            }
        }
    }
}

const AiTensor& checkedOutput(const QList<AiTensor>& outputs)
{
    if (outputs.size() != 1)
        throw std::runtime_error(kOutputError);
    const AiTensor& output = outputs.first();
    const QList<std::int64_t> expected{1, 4, kSen2srOutputTile, kSen2srOutputTile};
    if (output.dataType != AiTensorDataType::Float32 || output.shape != expected
        || output.data.size() != kSen2srTileOutputBytes)
        throw std::runtime_error(kOutputError);
    return output;
}

// Copies the tile's kept core (keepRows x keepColumns output pixels per band) into place.
void stitchCore(const float* output, std::int64_t outWidth, std::int64_t outPlane, std::int64_t x0, std::int64_t y0,
                std::int64_t keepRows, std::int64_t keepColumns, float* enhanced)
{
    for (std::int64_t band = 0; band < 4; ++band) {
        for (std::int64_t r = 0; r < keepRows; ++r) {
            const float* line =
                output + (band * kSen2srOutputTile + kSen2srOutputCrop + r) * kSen2srOutputTile + kSen2srOutputCrop;
            float* target = enhanced + band * outPlane + (kSen2srScaleFactor * y0 + r) * outWidth
                            + kSen2srScaleFactor * x0;
            for (std::int64_t c = 0; c < keepColumns; ++c) {
                if (!std::isfinite(line[c]))
                    throw std::runtime_error("Nonfinite SR result.");
            }
            std::memcpy(target, line, static_cast<size_t>(keepColumns) * sizeof(float));
        }
    }
}

} // namespace

std::int64_t sen2srMirrorIndex(std::int64_t index, std::int64_t size) noexcept
{
    if (size < 2)
        return 0;
    // Reflection without the edge pixel repeats with period 2n - 2, so no loop is needed.
    const std::int64_t period = 2 * size - 2;
    std::int64_t folded = index % period;
    if (folded < 0)
        folded += period;
    return folded < size ? folded : period - folded;
}

AiRasterInferenceResult superResolveRgbn(const QString& packagePath, const AiRasterInferenceResult& source,
                                         const AiSessionOptions& options, const std::function<bool()>& stopRequested,
                                         const AiRasterInferenceProgressCallback& progress)
{
    checkSource(source);
    const AiModelPackage package = openSen2srPackage(packagePath);
    const AiModelManifest& manifest = package.manifest();

    QElapsedTimer clock;
    clock.start();
    const auto stopped = [&stopRequested] { return stopRequested && stopRequested(); };
    AiRasterInferenceResult enhanced;
    if (stopped())
        return stoppedRecord(std::move(enhanced));
    const AiSession session(package.modelPath(), options);
    if (stopped())
        return stoppedRecord(std::move(enhanced));

    const std::int64_t width = source.width;
    const std::int64_t height = source.height;
    const std::int64_t outWidth = width * kSen2srScaleFactor;
    const std::int64_t outHeight = height * kSen2srScaleFactor;
    if (outWidth * outHeight > kSen2srMaximumOutputPixels)
        throw std::invalid_argument("Output exceeds512MiB; stream larger scenes in the application.");
    enhanced.width = static_cast<std::int32_t>(outWidth);
    enhanced.height = static_cast<std::int32_t>(outHeight);
    enhanced.bandCount = 4;
    enhanced.dataType = AiTensorDataType::Float32;
    enhanced.projectionWkt = source.projectionWkt;
    enhanced.geoTransform = source.geoTransform;
    for (const int i : {1, 2, 4, 5})
        enhanced.geoTransform[i] *= 1.0 / kSen2srScaleFactor;
    const std::int64_t outPlane = outWidth * outHeight;
    enhanced.data = QByteArray(static_cast<qsizetype>(4 * outPlane * static_cast<std::int64_t>(sizeof(float))),
                               Qt::Uninitialized);
    enhanced.provider = session.provider();

    const std::int64_t tileRows = (height + kSen2srCoreSize - 1) / kSen2srCoreSize;
    const std::int64_t tileColumns = (width + kSen2srCoreSize - 1) / kSen2srCoreSize;
    const std::int64_t tileCount = tileRows * tileColumns;
    const auto* planes = reinterpret_cast<const float*>(source.data.constData());
    auto* target = reinterpret_cast<float*>(enhanced.data.data());

    AiTensor image;
    image.name = QStringLiteral("image");
    image.dataType = AiTensorDataType::Float32;
    image.shape = {1, 4, kSen2srInputTile, kSen2srInputTile};
    image.data = QByteArray(
        static_cast<qsizetype>(std::int64_t{4} * kSen2srInputTile * kSen2srInputTile * sizeof(float)),
        Qt::Uninitialized);
    QList<AiTensor> inputs;
    inputs.append(std::move(image));
    AiRunControl control;
    control.cancellationRequested = stopRequested;

    std::int64_t completed = 0;
    try {
        for (std::int64_t y0 = 0; y0 < height; y0 += kSen2srCoreSize) {
            for (std::int64_t x0 = 0; x0 < width; x0 += kSen2srCoreSize) {
                if (stopped())
                    return stoppedRecord(std::move(enhanced));
                fillTile(planes, width, height, x0, y0, reinterpret_cast<float*>(inputs[0].data.data()));
                const AiInferenceResult run = session.run(inputs, control);
                if (stopped())
                    return stoppedRecord(std::move(enhanced));
                const AiTensor& output = checkedOutput(run.outputs);
                const std::int64_t keepRows = kSen2srScaleFactor * std::min<std::int64_t>(kSen2srCoreSize, height - y0);
                const std::int64_t keepColumns =
                    kSen2srScaleFactor * std::min<std::int64_t>(kSen2srCoreSize, width - x0);
                stitchCore(reinterpret_cast<const float*>(output.data.constData()), outWidth, outPlane, x0, y0,
                           keepRows, keepColumns, target);
                ++completed;
                if (progress) {
                    AiRasterInferenceProgress report;
                    report.completedTiles = static_cast<std::int32_t>(completed);
                    report.totalTiles = static_cast<std::int32_t>(tileCount);
                    report.percent = static_cast<std::int32_t>(completed * 100 / tileCount);
                    report.message = QStringLiteral("Super-resolving RGB+NIR...");
                    progress(report);
                }
            }
        }
    } catch (...) {
        // A run torn down by the stop query (or failing while it stops) is a stop, not an error.
        if (stopped())
            return stoppedRecord(std::move(enhanced));
        throw;
    }

    enhanced.processedTiles = static_cast<std::int32_t>(completed);
    enhanced.elapsedMilliseconds = clock.elapsed();
    AiInferenceExecutionProvenance& p = enhanced.provenance;
    p.modelId = manifest.id;
    p.modelVersion = manifest.version;
    p.modelRevision = manifest.provenance.revision;
    p.modelSha256 = manifest.modelSha256;
    p.modelPath = QFileInfo(package.modelPath()).absoluteFilePath();
    p.sourcePath = source.provenance.sourcePath;
    p.crs = source.projectionWkt;
    p.provider = enhanced.provider;
    p.runtimeVersion = AiSession::runtimeVersion();
    p.tiling = manifest.tiling;
    p.inputBands = {1, 2, 3, 4};
    // Float bands, not a class mask.
    p.outputMode = 0;
    p.outputWidth = enhanced.width;
    p.outputHeight = enhanced.height;
    p.outputBandCount = 4;
    p.outputDataType = AiTensorDataType::Float32;
    p.elapsedMilliseconds = enhanced.elapsedMilliseconds;
    return enhanced;
}

} // namespace Vantrel::AI
