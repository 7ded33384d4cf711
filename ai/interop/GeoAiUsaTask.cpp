#include "ai/interop/GeoAiUsaTask.h"

#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskOutputs.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiModelPackage.h"
#include "ai/runtime/AiRunControl.h"
#include "ai/runtime/AiSession.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Vantrel::AI {

namespace {

constexpr std::int64_t kTilePlane = std::int64_t{kMaskRcnnTileSize} * kMaskRcnnTileSize;
constexpr int kPolygonConnectivity = 4;

const AiTensor& maskRcnnOutput(const QList<AiTensor>& outputs, const char* name)
{
    for (const AiTensor& output : outputs) {
        if (output.name == QLatin1StringView(name))
            return output;
    }
    throw std::runtime_error(std::string("Missing Mask R-CNN output: ") + name);
}

const float* floats(const AiTensor& tensor)
{
    return reinterpret_cast<const float*>(tensor.data.constData());
}

void checkModelContract(const AiModelManifest& manifest)
{
    if (manifest.id != QLatin1StringView(kGeoAiUsaPackageId) || manifest.inputs.size() != 1
        || manifest.inputs.first().name != QLatin1StringView("image")
        || manifest.inputs.first().shape != QList<std::int64_t>{1, 3, kMaskRcnnTileSize, kMaskRcnnTileSize})
        throw std::runtime_error("Unsupported GeoAI USA Mask R-CNN model contract.");
}

// Bands 1-3 of the window as value / 255, planar, into a zeroed 512 x 512 tile.
void readTile(GDALDatasetH dataset, int x, int y, int tileWidth, int tileHeight, std::vector<std::uint8_t>& bytes,
              AiTensor& input)
{
    const auto plane = static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight);
    bytes.resize(3 * plane);
    int bandMap[3] = {1, 2, 3};
    if (GDALDatasetRasterIO(dataset, GF_Read, x, y, tileWidth, tileHeight, bytes.data(), tileWidth, tileHeight,
                            GDT_Byte, 3, bandMap, 1, tileWidth, static_cast<GSpacing>(plane))
        != CE_None)
        throw std::runtime_error("Cannot read GeoAI USA raster tile.");
    input.data.fill(0);
    auto* values = reinterpret_cast<float*>(input.data.data());
    for (int band = 0; band < 3; ++band) {
        for (int row = 0; row < tileHeight; ++row) {
            const std::uint8_t* source = bytes.data() + band * plane + static_cast<size_t>(row) * tileWidth;
            float* target = values + band * kTilePlane + std::int64_t{row} * kMaskRcnnTileSize;
            for (int column = 0; column < tileWidth; ++column)
                target[column] = static_cast<float>(source[column]) / 255.0f;
        }
    }
}

double boxArea(const BuildingCandidate& box)
{
    return (box.x1 - box.x0) * (box.y1 - box.y0);
}

bool overlapsAboveThreshold(const BuildingCandidate& a, const BuildingCandidate& b)
{
    const double width = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double height = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    const double intersection = width > 0.0 && height > 0.0 ? width * height : 0.0;
    const double unionArea = boxArea(a) + boxArea(b) - intersection;
    return unionArea > 0.0 && intersection / unionArea > kMaskRcnnNmsIouThreshold;
}

QJsonArray numbers(const double* values, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(values[i]);
    return array;
}

} // namespace

QList<std::int32_t> maskRcnnTileOrigins(std::int32_t extent)
{
    QList<std::int32_t> origins{0};
    for (std::int64_t origin = kMaskRcnnTileStride; origin + kMaskRcnnTileSize < extent; origin += kMaskRcnnTileStride)
        origins.append(static_cast<std::int32_t>(origin));
    // The last tile ends flush with the raster.
    const std::int32_t last = std::max(extent - kMaskRcnnTileSize, 0);
    if (last != origins.last())
        origins.append(last);
    return origins;
}

void addMaskRcnnCandidates(const QList<AiTensor>& outputs, std::int32_t x, std::int32_t y, std::int32_t tileWidth,
                           std::int32_t tileHeight, double threshold, const TaskCheck& check,
                           BuildingCandidates& candidates)
{
    // The masks are read at tile coordinates: a tile never exceeds the model's 512 x 512.
    if (tileWidth < 1 || tileHeight < 1 || tileWidth > kMaskRcnnTileSize || tileHeight > kMaskRcnnTileSize)
        throw std::invalid_argument("Mask R-CNN tile size must be 1..512 pixels.");
    const AiTensor& boxes = maskRcnnOutput(outputs, "boxes");
    const AiTensor& scores = maskRcnnOutput(outputs, "scores");
    const AiTensor& classes = maskRcnnOutput(outputs, "classes");
    const AiTensor& masks = maskRcnnOutput(outputs, "masks");

    if (scores.shape.size() != 1 || scores.shape.first() < 0 || scores.shape.first() > kMaskRcnnMaximumDetections)
        throw std::runtime_error("Unexpected Mask R-CNN output shapes.");
    const std::int64_t n = scores.shape.first();
    if (boxes.shape != QList<std::int64_t>{n, 4} || classes.shape != QList<std::int64_t>{n}
        || masks.shape != QList<std::int64_t>{n, 1, kMaskRcnnTileSize, kMaskRcnnTileSize})
        throw std::runtime_error("Unexpected Mask R-CNN output shapes.");
    for (const AiTensor* tensor : {&boxes, &scores, &classes, &masks}) {
        const bool valid = tensor->dataType == AiTensorDataType::Float32
                           && (n > 0 ? tensor->validationErrors().isEmpty() : tensor->data.isEmpty());
        if (!valid)
            throw std::runtime_error("Invalid Mask R-CNN output tensor.");
    }

    for (std::int64_t i = 0; i < n; ++i) {
        check();
        const float score = floats(scores)[i];
        const float* box = floats(boxes) + 4 * i;
        if (!std::isfinite(score) || !(score >= threshold) || floats(classes)[i] != 1.0f
            || !std::all_of(box, box + 4, [](float value) { return std::isfinite(value); }))
            continue;
        BuildingCandidate candidate;
        candidate.x0 = x + std::clamp(double(box[0]), 0.0, double(tileWidth));
        candidate.y0 = y + std::clamp(double(box[1]), 0.0, double(tileHeight));
        candidate.x1 = x + std::clamp(double(box[2]), 0.0, double(tileWidth));
        candidate.y1 = y + std::clamp(double(box[3]), 0.0, double(tileHeight));
        candidate.score = score;
        if (!(candidate.x0 < candidate.x1 && candidate.y0 < candidate.y1))
            continue;
        // One pixel of margin around the box, inside the tile.
        const auto column0 = std::max(x, static_cast<std::int32_t>(std::floor(candidate.x0)) - 1);
        const auto column1 = std::min(x + tileWidth, static_cast<std::int32_t>(std::ceil(candidate.x1)) + 1);
        const auto row0 = std::max(y, static_cast<std::int32_t>(std::floor(candidate.y0)) - 1);
        const auto row1 = std::min(y + tileHeight, static_cast<std::int32_t>(std::ceil(candidate.y1)) + 1);
        if (column1 <= column0 || row1 <= row0)
            continue;
        candidate.column = column0;
        candidate.row = row0;
        candidate.width = column1 - column0;
        candidate.height = row1 - row0;
        candidate.mask = QByteArray(qsizetype{candidate.width} * candidate.height, '\0');
        const float* mask = floats(masks) + i * kTilePlane;
        std::int64_t inside = 0;
        for (std::int32_t row = 0; row < candidate.height; ++row) {
            const float* source = mask + std::int64_t{row0 - y + row} * kMaskRcnnTileSize + (column0 - x);
            char* target = candidate.mask.data() + qsizetype{row} * candidate.width;
            for (std::int32_t column = 0; column < candidate.width; ++column) {
                // NaN compares false and stays outside.
                if (source[column] >= kMaskRcnnMaskThreshold) {
                    target[column] = 1;
                    ++inside;
                }
            }
        }
        if (inside < kMaskRcnnMinimumMaskPixels)
            continue;
        if (candidates.list.size() >= kBuildingCandidateLimit
            || candidates.maskBytes + candidate.mask.size() > kBuildingCandidateMaskBytes)
            throw std::runtime_error("Building candidate memory budget exceeded.");
        candidates.maskBytes += candidate.mask.size();
        candidates.list.append(std::move(candidate));
    }
}

QList<BuildingCandidate> suppressBuildingCandidates(QList<BuildingCandidate> candidates, const TaskCheck& check)
{
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BuildingCandidate& a, const BuildingCandidate& b) { return a.score > b.score; });
    QList<BuildingCandidate> kept;
    for (BuildingCandidate& candidate : candidates) {
        check();
        const bool suppressed = std::any_of(kept.cbegin(), kept.cend(), [&](const BuildingCandidate& other) {
            return overlapsAboveThreshold(candidate, other);
        });
        if (!suppressed)
            kept.append(std::move(candidate));
    }
    return kept;
}

std::int32_t mergeBuildingInstances(const QList<BuildingCandidate>& kept, std::int32_t width, std::int32_t height,
                                    const TaskCheck& check, QByteArray& labels)
{
    labels = QByteArray(qsizetype{4} * width * height, '\0');
    auto* ids = reinterpret_cast<std::int32_t*>(labels.data());
    std::int32_t next = 0;
    for (const BuildingCandidate& candidate : kept) {
        check();
        // Windows lie inside the raster; a pixel an earlier (higher) instance holds stays with it.
        const auto forEachFree = [&](auto&& visit) {
            for (std::int32_t row = 0; row < candidate.height; ++row) {
                const char* mask = candidate.mask.constData() + qsizetype{row} * candidate.width;
                std::int32_t* line = ids + std::int64_t{candidate.row + row} * width + candidate.column;
                for (std::int32_t column = 0; column < candidate.width; ++column) {
                    if (mask[column] == 1 && line[column] == 0)
                        visit(line[column]);
                }
            }
        };
        std::int64_t free = 0;
        forEachFree([&free](std::int32_t&) { ++free; });
        if (free < kMaskRcnnMinimumMaskPixels)
            continue;
        const std::int32_t id = ++next;
        forEachFree([id](std::int32_t& value) { value = id; });
    }
    return next;
}

QJsonObject geoAiUsa(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                     const TaskCheck& check)
{
    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    const TaskDataset source(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                        nullptr, nullptr));
    if (!source || GDALGetRasterCount(source.get()) < 3)
        throw std::runtime_error("GeoAI USA requires RGB input.");
    const int width = GDALGetRasterXSize(source.get());
    const int height = GDALGetRasterYSize(source.get());
    checkBuildingTaskPixelBudget(width, height);
    for (int band = 1; band <= 3; ++band) {
        if (GDALGetRasterDataType(GDALGetRasterBand(source.get(), band)) != GDT_Byte)
            throw std::runtime_error("GeoAI USA requires byte RGB bands in positions 1, 2 and 3.");
    }
    double transform[6];
    if (GDALGetGeoTransform(source.get(), transform) != CE_None
        || !(std::abs(transform[1] * transform[5] - transform[2] * transform[4]) > 0.0))
        throw std::runtime_error("GeoAI USA requires a valid affine transform.");
    const QByteArray wkt(GDALGetProjectionRef(source.get()));
    const TaskSpatialReference reference = taskSpatialReferenceFromWkt(wkt);
    if (!reference || OSRValidate(static_cast<OGRSpatialReferenceH>(reference.get())) != OGRERR_NONE)
        throw std::runtime_error("GeoAI USA requires a valid raster CRS.");

    setTaskStage(task, 1, QStringLiteral("Validating GeoAI USA model package"));
    const AiModelPackage package = openTaskModelPackage(requiredTaskPath(request, QStringLiteral("modelPackagePath")));
    const AiModelManifest& manifest = package.manifest();
    checkModelContract(manifest);
    const double threshold = request.value(QLatin1StringView("threshold")).toDouble(0.5);
    const AiSessionOptions options = buildingTaskSessionOptions(request);

    check();
    const AiSession session(package.modelPath(), options);
    const AiExecutionProvider provider = session.provider();
    check();

    const QList<std::int32_t> columns = maskRcnnTileOrigins(width);
    const QList<std::int32_t> rows = maskRcnnTileOrigins(height);
    const auto tiles = static_cast<int>(columns.size() * rows.size());
    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    AiRunControl control;
    control.cancellationRequested = [&task, &timer, deadline] { return taskStopRequested(task, timer, deadline); };
    AiTensor input;
    input.name = QStringLiteral("image");
    input.shape = {1, 3, kMaskRcnnTileSize, kMaskRcnnTileSize};
    input.data = QByteArray(qsizetype{4} * 3 * kTilePlane, '\0');
    std::vector<std::uint8_t> bytes;
    BuildingCandidates candidates;
    int done = 0;
    for (const std::int32_t y : rows) {
        for (const std::int32_t x : columns) {
            check();
            const std::int32_t tileWidth = std::min(kMaskRcnnTileSize, width - x);
            const std::int32_t tileHeight = std::min(kMaskRcnnTileSize, height - y);
            readTile(source.get(), x, y, tileWidth, tileHeight, bytes, input);
            AiInferenceResult inference;
            try {
                inference = session.run({input}, control);
            } catch (const AiInferenceInterrupted&) {
                // A stop the task asked for ends as the task's own cancel or deadline.
                check();
                throw;
            }
            check();
            addMaskRcnnCandidates(inference.outputs, x, y, tileWidth, tileHeight, threshold, check, candidates);
            ++done;
            reportTaskProgress(task, 2 + (80 * done) / tiles, QStringLiteral("Running Mask R-CNN tiles"), done,
                               tiles);
        }
    }

    const QList<BuildingCandidate> kept = suppressBuildingCandidates(std::move(candidates.list), check);
    setTaskStage(task, 86, QStringLiteral("Merging building instance masks"));
    QByteArray labels;
    const std::int32_t instances = mergeBuildingInstances(kept, width, height, check, labels);

    check();
    AiRasterInferenceResult grid;
    grid.width = width;
    grid.height = height;
    grid.bandCount = 1;
    grid.dataType = AiTensorDataType::Int32;
    grid.geoTransform = QList<double>(transform, transform + 6);
    grid.projectionWkt = QString::fromUtf8(wkt);
    const QString vectorPath = taskWorkspaceFile(workspace, QStringLiteral("buildings.gpkg"));
    const std::int64_t polygons = polygonizeLabelRaster(grid, labels, vectorPath, task, check, "instance_id",
                                                        "building_predictions", nullptr, -1);

    const QJsonObject postprocessing{{QStringLiteral("confidenceThreshold"), threshold},
                                     {QStringLiteral("maskThreshold"), kMaskRcnnMaskThreshold},
                                     {QStringLiteral("nmsIouThreshold"), kMaskRcnnNmsIouThreshold},
                                     {QStringLiteral("minimumMaskPixels"), static_cast<qint64>(kMaskRcnnMinimumMaskPixels)},
                                     {QStringLiteral("tileSize"), kMaskRcnnTileSize},
                                     {QStringLiteral("tileStride"), kMaskRcnnTileStride},
                                     {QStringLiteral("connectivity"), kPolygonConnectivity}};
    const QJsonObject provenance{{QStringLiteral("modelId"), manifest.id},
                                 {QStringLiteral("modelVersion"), manifest.version},
                                 {QStringLiteral("modelRevision"), manifest.provenance.revision},
                                 {QStringLiteral("modelSha256"), manifest.modelSha256},
                                 {QStringLiteral("task"), QStringLiteral("geoai-usa-buildings")},
                                 {QStringLiteral("postprocessing"), postprocessing}};
    return QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("task"), QStringLiteral("geoai-usa-buildings")},
                       {QStringLiteral("vectorPath"), vectorPath},
                       {QStringLiteral("sourceRasterPath"), rasterPath},
                       {QStringLiteral("projectionWkt"), grid.projectionWkt},
                       {QStringLiteral("geoTransform"), numbers(transform, 6)},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height},
                       {QStringLiteral("polygons"), static_cast<qint64>(polygons)},
                       {QStringLiteral("instances"), instances},
                       {QStringLiteral("threshold"), threshold},
                       {QStringLiteral("tiles"), tiles},
                       {QStringLiteral("provider"), aiExecutionProviderName(provider)},
                       {QStringLiteral("elapsedMilliseconds"), static_cast<qint64>(timer.elapsed())},
                       {QStringLiteral("provenance"), provenance}};
}

} // namespace Vantrel::AI
