#include "ai/vision/AiRasterObjectDetectionExecutor.h"

#include "ai/runtime/AiCheckedSize.h"
#include "ai/runtime/AiSession.h"
#include "ai/vision/AiDetectionGeoreferencer.h"
#include "ai/vision/AiVisionPackage.h"
#include "ai/vision/AiObjectDetectionExecutor.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <gdal.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

using Progress = AiRasterObjectDetectionExecutor::ProgressFunction;

constexpr const char* kInputDimensions =
    "Raster object detection requires fixed positive input dimensions and batch size 1.";

void report(const Progress& progress, std::int32_t percent, const char* message)
{
    if (!progress)
        return;
    AiRasterObjectDetectionProgress p;
    p.percent = percent;
    p.message = QString::fromLatin1(message);
    progress(p);
}

// The raster, opened read-only and closed on every exit.
class DetectionRaster
{
public:
    explicit DetectionRaster(const QString& path)
    {
        GDALAllRegister();
        if (Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(path))
            m_dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                                   nullptr);
        if (!m_dataset)
            throw std::runtime_error("Input raster could not be opened.");
    }
    ~DetectionRaster() { GDALClose(m_dataset); }
    DetectionRaster(const DetectionRaster&) = delete;
    DetectionRaster& operator=(const DetectionRaster&) = delete;

    GDALDatasetH handle() const { return m_dataset; }
    std::int32_t width() const { return GDALGetRasterXSize(m_dataset); }
    std::int32_t height() const { return GDALGetRasterYSize(m_dataset); }
    std::int32_t bandCount() const { return GDALGetRasterCount(m_dataset); }

private:
    GDALDatasetH m_dataset = nullptr;
};

// What the model expects of its one raster input.
struct DetectionInput
{
    const AiInputAdapterSpec* adapter = nullptr;
    const AiTensorSpec* tensor = nullptr;
    bool channelsLast = false;
    std::int64_t channels = 0;
    std::int64_t height = 0;
    std::int64_t width = 0;
};

DetectionInput detectionInput(const AiModelManifest& manifest)
{
    DetectionInput input;
    for (const AiInputAdapterSpec& adapter : manifest.inputAdapters) {
        if (adapter.source.trimmed().compare(QLatin1String("raster"), Qt::CaseInsensitive) == 0) {
            input.adapter = &adapter;
            break;
        }
    }
    if (!input.adapter)
        throw std::invalid_argument("Object-detection manifest requires a raster input adapter.");
    for (const AiTensorSpec& spec : manifest.inputs) {
        if (spec.name == input.adapter->tensor) {
            input.tensor = &spec;
            break;
        }
    }
    if (!input.tensor)
        throw std::invalid_argument(QStringLiteral("Raster input adapter references an unknown tensor: %1")
                                        .arg(input.adapter->tensor)
                                        .toStdString());
    const AiTensorSpec& spec = *input.tensor;
    if (spec.dataType != AiTensorDataType::Float32 || spec.shape.size() != 4)
        throw std::invalid_argument(
            "Raster object detection currently requires a fixed four-dimensional Float32 input.");
    if (spec.layout != AiTensorLayout::NCHW && spec.layout != AiTensorLayout::NHWC)
        throw std::invalid_argument("Raster object detection input layout must be NCHW or NHWC.");
    input.channelsLast = spec.layout == AiTensorLayout::NHWC;
    input.channels = spec.shape[input.channelsLast ? 3 : 1];
    input.height = spec.shape[input.channelsLast ? 1 : 2];
    input.width = spec.shape[input.channelsLast ? 2 : 3];

    // Sizes come from the manifest: each must fit the 32-bit sizes GDAL reads with, and the
    // tensor's bytes must fit before anything is allocated.
    const auto fits = [](std::int64_t d) { return d >= 1 && d <= std::numeric_limits<std::int32_t>::max(); };
    if (spec.shape[0] != 1 || !fits(input.channels) || !fits(input.height) || !fits(input.width))
        throw std::invalid_argument(kInputDimensions);
    AiCheckedSize::product({input.width, input.height, input.channels, std::int64_t{sizeof(float)}},
                           kInputDimensions);
    if (input.adapter->bands.size() != input.channels)
        throw std::invalid_argument("Raster input adapter band count must match the model channel count.");
    return input;
}

GDALRIOResampleAlg resampling(const QString& resize, const DetectionRaster& raster, const DetectionInput& input)
{
    const QString mode = resize.trimmed().toLower();
    if (mode.isEmpty() || mode == QLatin1String("none")) {
        if (raster.width() != input.width || raster.height() != input.height)
            throw std::invalid_argument(
                "Resize mode 'none' requires raster dimensions to match the model input dimensions.");
        return GRIORA_NearestNeighbour;
    }
    if (mode == QLatin1String("stretch") || mode == QLatin1String("bilinear"))
        return GRIORA_Bilinear;
    throw std::invalid_argument(
        QStringLiteral("Unsupported raster object-detection resize mode: %1").arg(mode).toStdString());
}

// The entry at min(channel, count - 1), or the fallback for an empty list.
double normalizationValue(const QList<double>& values, std::int64_t channel, double fallback)
{
    if (values.isEmpty())
        return fallback;
    return values[std::min<qsizetype>(static_cast<qsizetype>(channel), values.size() - 1)];
}

AiTensor inputTensor(const DetectionRaster& raster, const DetectionInput& input, GDALRIOResampleAlg algorithm,
                     const AiNormalization& normalization)
{
    const std::int64_t w = input.width;
    const std::int64_t h = input.height;
    const std::int64_t k = input.channels;
    const std::int64_t plane = w * h;
    AiTensor tensor;
    tensor.name = input.adapter->tensor;
    tensor.dataType = AiTensorDataType::Float32;
    tensor.shape = input.tensor->shape;
    tensor.data = QByteArray(static_cast<qsizetype>(plane * k * std::int64_t{sizeof(float)}), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(tensor.data.data());
    std::vector<float> pixels(static_cast<std::size_t>(plane));

    for (std::int64_t c = 0; c < k; ++c) {
        const std::int32_t bandNumber = input.adapter->bands[static_cast<qsizetype>(c)];
        if (bandNumber < 1 || bandNumber > raster.bandCount())
            throw std::invalid_argument("Raster input adapter references an unavailable band.");
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        extra.eResampleAlg = algorithm;
        GDALRasterBandH band = GDALGetRasterBand(raster.handle(), bandNumber);
        if (!band
            || GDALRasterIOEx(band, GF_Read, 0, 0, raster.width(), raster.height(), pixels.data(),
                              static_cast<int>(w), static_cast<int>(h), GDT_Float32, 0, 0, &extra)
                   != CE_None)
            throw std::runtime_error("Raster pixels could not be read.");

        const double mean = normalizationValue(normalization.mean, c, 0.0);
        const double deviation = normalizationValue(normalization.standardDeviation, c, 1.0);
        if (deviation == 0.0)
            throw std::invalid_argument("Normalization standard deviation cannot be zero.");
        const double scale = normalization.scale;
        for (std::int64_t i = 0; i < plane; ++i) {
            const auto value = static_cast<float>((static_cast<double>(pixels[static_cast<std::size_t>(i)]) * scale
                                                   - mean)
                                                  / deviation);
            out[input.channelsLast ? i * k + c : c * plane + i] = value;
        }
    }
    return tensor;
}

} // namespace

bool AiRasterObjectDetectionExecutor::isRasterRunCancelled(const AiRasterObjectDetectionRequest& request)
{
    if (request.operationContext.isCancellationRequested())
        return true;
    return request.cancellationRequested && request.cancellationRequested();
}

void AiRasterObjectDetectionExecutor::fillDetectionImageSize(AiModelManifest& manifest, std::int32_t width,
                                                             std::int32_t height)
{
    QList<AiOutputDecoderSpec*> detectionDecoders;
    for (AiOutputDecoderSpec& decoder : manifest.outputDecoders) {
        const QString role = decoder.options.value(QStringLiteral("role")).toString().trimmed().toLower();
        if (role == QLatin1String("boxes") || role == QLatin1String("scores") || role == QLatin1String("classes"))
            detectionDecoders.append(&decoder);
    }
    // The three maps are merged in decoding, a later one winning: a size the manifest
    // gives in any of them must not be overridden by the model's size filled into another.
    const auto fill = [&detectionDecoders](const QString& key, std::int32_t value) {
        for (const AiOutputDecoderSpec* decoder : detectionDecoders) {
            if (decoder->options.contains(key))
                return;
        }
        for (AiOutputDecoderSpec* decoder : detectionDecoders)
            decoder->options.insert(key, value);
    };
    fill(QStringLiteral("imageWidth"), width);
    fill(QStringLiteral("imageHeight"), height);
}

AiRasterObjectDetectionResult AiRasterObjectDetectionExecutor::run(const AiRasterObjectDetectionRequest& request,
                                                                   ProgressFunction progress)
{
    AiVisionPackage::requirePath(request.modelPackagePath);
    if (request.rasterPath.trimmed().isEmpty())
        throw std::invalid_argument("Input raster path is required.");
    report(progress, 5, "Opening model package...");
    const AiModelPackage package = AiVisionPackage::open(request.modelPackagePath);
    AiModelManifest manifest = package.manifest();
    AiVisionPackage::requireDetectionTask(manifest);

    AiRasterObjectDetectionResult result;
    if (isRasterRunCancelled(request)) {
        result.cancelled = true;
        return result;
    }

    const DetectionRaster raster(request.rasterPath);
    result.rasterWidth = raster.width();
    result.rasterHeight = raster.height();
    double transform[6] = {};
    if (GDALGetGeoTransform(raster.handle(), transform) == CE_None)
        result.geoTransform = QList<double>(transform, transform + 6);
    if (const char* wkt = GDALGetProjectionRef(raster.handle()))
        result.projectionWkt = QString::fromUtf8(wkt);

    const DetectionInput input = detectionInput(manifest);
    const GDALRIOResampleAlg algorithm = resampling(input.adapter->resize, raster, input);
    report(progress, 20, "Preparing raster tensor...");
    const AiTensor tensor = inputTensor(raster, input, algorithm, manifest.normalization);
    if (isRasterRunCancelled(request)) {
        result.cancelled = true;
        return result;
    }

    report(progress, 55, "Running object detection...");
    const AiSession session(package.modelPath(), request.sessionOptions);
    const auto width = static_cast<std::int32_t>(input.width);
    const auto height = static_cast<std::int32_t>(input.height);
    fillDetectionImageSize(manifest, width, height);
    AiObjectDetectionResult detection = AiObjectDetectionExecutor::decode(manifest, session.run({tensor}));
    result.provider = detection.provider;
    result.elapsedMilliseconds = detection.elapsedMilliseconds;

    const double sx = static_cast<double>(result.rasterWidth) / width;
    const double sy = static_cast<double>(result.rasterHeight) / height;
    result.pixelDetections = std::move(detection.detections);
    for (AiDetection& d : result.pixelDetections) {
        d.minimumX *= sx;
        d.maximumX *= sx;
        d.minimumY *= sy;
        d.maximumY *= sy;
    }
    result.detections = result.pixelDetections;
    if (result.geoTransform.size() == 6)
        result.georeferencedDetections = AiDetectionGeoreferencer::transform(result.pixelDetections,
                                                                             result.geoTransform);
    report(progress, 100, "Object detection complete.");
    return result;
}

} // namespace Vantrel::AI
