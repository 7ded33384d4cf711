#include "ai/interop/Sam3Task.h"

#include "ai/interop/Sam3TaskRequest.h"
#include "ai/interop/Task.h"
#include "ai/interop/TaskGdal.h"
#include "ai/interop/TaskRequest.h"
#include "ai/runtime/AiExecutionProvider.h"
#include "ai/runtime/AiInferenceInterrupted.h"
#include "ai/runtime/AiSamGisOptions.h"
#include "ai/runtime/AiSamGisResult.h"
#include "ai/runtime/AiSamTiledRequest.h"
#include "ai/runtime/AiSamTrackerRequest.h"
#include "ai/vision/AiSamTextSession.h"
#include "ai/vision/AiSamTrackerSession.h"
#include "core/foundation/serialization/JsonText.h"

#include <gdal.h>
#include <ogr_api.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace Vantrel::AI {

std::mutex& sam3TaskSlot()
{
    // Never destroyed: a worker may still wait on it while the process exits.
    static auto* slot = new std::mutex;
    return *slot;
}

namespace {

constexpr QLatin1StringView kSam3TextKind("sam3-text");

// Waits for the process's SAM3 slot, staying cancellable and bound by the deadline; the
// returned lock holds it.
std::unique_lock<std::mutex> waitForSam3Slot(Task& task, const TaskCheck& check)
{
    std::unique_lock<std::mutex> slot(sam3TaskSlot(), std::defer_lock);
    while (!slot.try_lock()) {
        check();
        setTaskStage(task, 0, QStringLiteral("Waiting for the active SAM3 task"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return slot;
}

QString bundleManifestPath(const QString& packagePath)
{
    if (QFileInfo(packagePath).isDir())
        return QFileInfo(packagePath + QStringLiteral("/sam3-package.json")).absoluteFilePath();
    return packagePath;
}

// Reads no byte past the limit, so a huge file costs nothing.
QJsonObject readBundleManifest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open SAM3 bundle manifest.");
    const QByteArray bytes = file.read(kSam3BundleManifestMaximumBytes + 1);
    if (bytes.size() > kSam3BundleManifestMaximumBytes)
        throw std::runtime_error("Cannot open SAM3 bundle manifest.");
    // A text that does not parse is as wrong as one of another model.
    return Vantrel::Core::Serialization::JsonText::parse(bytes).object();
}

void checkBundleProfile(const QJsonObject& manifest, bool text)
{
    const QLatin1StringView profile = text ? QLatin1StringView("sam3-text-fp32") : QLatin1StringView("sam3-tracker-fp32");
    const QJsonValue model = manifest.value(QLatin1StringView("model"));
    const QJsonValue id = manifest.value(QLatin1StringView("id"));
    if (!model.isString() || model.toString() != QLatin1StringView("facebook/sam3") || !id.isString()
        || id.toString() != profile)
        throw std::runtime_error("SAM3 bundle profile does not match the requested task.");
}

QList<int> rgbBands(const QJsonValue& value, int bandCount)
{
    if (!value.isArray() || value.toArray().size() != 3)
        throw std::runtime_error("SAM3 requires three RGB band indices.");
    QList<int> bands;
    for (const QJsonValue& element : value.toArray()) {
        const std::optional<std::int64_t> band = taskIntegralNumber(element);
        if (!band || *band < 1 || *band > bandCount)
            throw std::runtime_error("Invalid SAM3 RGB band index.");
        bands.append(static_cast<int>(*band));
    }
    return bands;
}

void readDisplayRanges(const QJsonObject& request, AiSamRasterOptions& options)
{
    const QJsonValue minimums = request.value(QLatin1StringView("minimums"));
    const QJsonValue maximums = request.value(QLatin1StringView("maximums"));
    if (!minimums.isArray() || !maximums.isArray() || minimums.toArray().size() != 3
        || maximums.toArray().size() != 3)
        throw std::runtime_error("SAM3 display ranges require three minimums and maximums.");
    const QJsonArray low = minimums.toArray();
    const QJsonArray high = maximums.toArray();
    for (qsizetype i = 0; i < 3; ++i) {
        const QJsonValue minimum = low.at(i);
        const QJsonValue maximum = high.at(i);
        if (!minimum.isDouble() || !maximum.isDouble() || !std::isfinite(minimum.toDouble())
            || !std::isfinite(maximum.toDouble()) || !(maximum.toDouble() > minimum.toDouble()))
            throw std::runtime_error("Invalid SAM3 RGB display range.");
        options.minimums.append(minimum.toDouble());
        options.maximums.append(maximum.toDouble());
    }
}

AiTileWindow pixelWindow(const QJsonValue& value, int width, int height)
{
    if (!value.isObject())
        throw std::runtime_error("SAM3 window must be a pixel window object.");
    const QJsonObject object = value.toObject();
    std::int64_t fields[4] = {};
    const char* const names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::int64_t> field = taskIntegralNumber(object.value(QLatin1StringView(names[i])));
        if (!field || *field < std::numeric_limits<std::int32_t>::min()
            || *field > std::numeric_limits<std::int32_t>::max())
            throw std::runtime_error("SAM3 window fields must be integers.");
        fields[i] = *field;
    }
    const auto [x, y, w, h] = fields;
    // 64-bit sums: two fields near the 32-bit limit must not wrap into the raster.
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > width || y + h > height)
        throw std::runtime_error("SAM3 window lies outside the raster.");
    AiTileWindow window;
    window.x = static_cast<std::int32_t>(x);
    window.y = static_cast<std::int32_t>(y);
    window.width = static_cast<std::int32_t>(w);
    window.height = static_cast<std::int32_t>(h);
    return window;
}

// The task's stop query, shared by the sessions and the GIS writer; asked from the
// runtime's watchdog thread too. The GIS writer asks it every few rows of every instance,
// so the deadline is read from the request once, not on every call.
std::function<bool()> sam3StopQuery(const Task& task, const QElapsedTimer& timer, const QJsonObject& request)
{
    const std::int64_t deadline = taskDeadlineMilliseconds(request);
    return [&task, &timer, deadline] { return taskStopRequested(task, timer, deadline); };
}

// A stop the task asked for ends as the task's own cancel or deadline.
template <typename Run>
AiSamGisResult runSegmentation(const TaskCheck& check, Run&& run)
{
    try {
        return run();
    } catch (const AiInferenceInterrupted&) {
        check();
        throw;
    }
}

AiSamGisResult segmentText(Task& task, const QJsonObject& request, const QString& rasterPath,
                           const QString& manifestPath, const AiSamRasterOptions& raster,
                           const AiSessionOptions& sessionOptions, AiSamGisOptions& gis, const QElapsedTimer& timer,
                           const TaskCheck& check)
{
    AiSamTextSession session(manifestPath, sessionOptions, 0, kSam3TaskPixelBudget);
    check();
    AiSamTiledRequest tiled;
    tiled.rasterPath = rasterPath;
    tiled.text = request.value(QLatin1StringView("text")).toString();
    tiled.scoreThreshold = request.value(QLatin1StringView("scoreThreshold")).toDouble(0.5);
    tiled.maximumInstances = kSam3TaskInstancesPerTile;
    tiled.rasterOptions = raster;
    tiled.cancellationRequested = sam3StopQuery(task, timer, request);
    tiled.tileWidth = kSam3TaskTileSize;
    tiled.tileHeight = kSam3TaskTileSize;
    tiled.overlapX = kSam3TaskTileOverlap;
    tiled.overlapY = kSam3TaskTileOverlap;
    gis.executionOptions.deadlineMilliseconds =
        std::max<std::int64_t>(taskDeadlineMilliseconds(request) - timer.elapsed(), 1);
    return runSegmentation(check, [&] {
        return session.segmentToGis(tiled, gis, taskProgressAdapter(task, kTaskProgressSpanSam3));
    });
}

AiSamTrackerRequest trackerRequest(const QJsonObject& request, const QString& rasterPath,
                                   const AiSamRasterOptions& raster)
{
    AiSamTrackerRequest tracker;
    tracker.rasterPath = rasterPath;
    for (const QJsonValue& element : request.value(QLatin1StringView("points")).toArray()) {
        const QJsonObject point = element.toObject();
        AiPromptPoint prompt;
        prompt.x = point.value(QLatin1StringView("x")).toDouble();
        prompt.y = point.value(QLatin1StringView("y")).toDouble();
        prompt.label = point.value(QLatin1StringView("positive")).toBool(true) ? 1 : 0;
        tracker.points.append(prompt);
    }
    const QLatin1StringView boxKey("box");
    if (request.contains(boxKey)) {
        const QJsonArray corners = request.value(boxKey).toArray();
        AiPromptBox box;
        box.minimumX = corners.at(0).toDouble();
        box.minimumY = corners.at(1).toDouble();
        box.maximumX = corners.at(2).toDouble();
        box.maximumY = corners.at(3).toDouble();
        tracker.box = box;
    }
    const QJsonValue space = request.value(QLatin1StringView("coordinateSpace"));
    tracker.sourceCrsCoordinates = !(space.isString() && space.toString() == QLatin1StringView("pixel"));
    tracker.rasterOptions = raster;
    return tracker;
}

AiSamGisResult segmentTracker(Task& task, const QJsonObject& request, const QString& rasterPath,
                              const QString& manifestPath, const AiSamRasterOptions& raster,
                              const AiSessionOptions& sessionOptions, AiSamGisOptions& gis,
                              const QElapsedTimer& timer, const TaskCheck& check)
{
    AiSamTrackerRequest tracker = trackerRequest(request, rasterPath, raster);
    tracker.cancellationRequested = sam3StopQuery(task, timer, request);
    AiSamTrackerSession session(manifestPath, sessionOptions, 0, kSam3TaskPixelBudget);
    check();
    setTaskStage(task, 5, QStringLiteral("Segmenting the selected object"));
    gis.executionOptions.deadlineMilliseconds =
        std::max<std::int64_t>(taskDeadlineMilliseconds(request) - timer.elapsed(), 1);
    return runSegmentation(check, [&] { return session.segmentToGis(tracker, gis); });
}

QJsonObject readProductManifest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read SAM3 result manifest.");
    return Vantrel::Core::Serialization::JsonText::parse(file.readAll()).object();
}

std::int64_t countProductPolygons(const QString& vectorPath, std::int64_t instances)
{
    const TaskDataset vector(
        GDALOpenEx(vectorPath.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!vector || GDALDatasetGetLayerCount(vector.get()) != 1)
        throw std::runtime_error("SAM3 vector output is incomplete.");
    OGRLayerH layer = GDALDatasetGetLayer(vector.get(), 0);
    const std::int64_t polygons = layer ? OGR_L_GetFeatureCount(layer, TRUE) : -1;
    if (polygons != instances)
        throw std::runtime_error("SAM3 polygon count differs from instance output.");
    return polygons;
}

} // namespace

AiSessionOptions sam3TaskSessionOptions(const QJsonObject& request)
{
    return taskSessionOptions(request, kSam3TaskIntraOpThreads);
}

AiSamRasterOptions sam3TaskRasterOptions(const QJsonObject& request, int width, int height, int bandCount)
{
    AiSamRasterOptions options;
    const QLatin1StringView bandsKey("bands");
    if (request.contains(bandsKey))
        options.bands = rgbBands(request.value(bandsKey), bandCount);
    if (request.contains(QLatin1StringView("minimums")) || request.contains(QLatin1StringView("maximums")))
        readDisplayRanges(request, options);
    const QLatin1StringView windowKey("window");
    if (request.contains(windowKey))
        options.window = pixelWindow(request.value(windowKey), width, height);
    return options;
}

QJsonObject sam3(Task& task, const QJsonObject& request, QTemporaryDir& workspace, QElapsedTimer& timer,
                 const TaskCheck& check)
{
    // Held until the workflow returns or throws; the sessions below go before it.
    const std::unique_lock<std::mutex> slot = waitForSam3Slot(task, check);
    check();
    const QString kind = request.value(QLatin1StringView("task")).toString();
    const bool text = kind == kSam3TextKind;
    validateSam3Request(request);

    const QString rasterPath = requiredTaskPath(request, QStringLiteral("rasterPath"));
    // Open until the workflow ends.
    const TaskDataset source(GDALOpenEx(rasterPath.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                        nullptr, nullptr));
    if (!source)
        throw std::runtime_error("Cannot open SAM3 source raster.");
    const int width = GDALGetRasterXSize(source.get());
    const int height = GDALGetRasterYSize(source.get());
    if (width < 1 || height < 1 || std::int64_t{width} * height > kSam3TaskPixelBudget)
        throw std::runtime_error("SAM3 source exceeds the 16-million-pixel task budget.");
    if (!OGRGetGEOSVersion(nullptr, nullptr, nullptr))
        throw std::runtime_error("SAM3 GIS requires GDAL with GEOS support.");

    const QString manifestPath = bundleManifestPath(requiredTaskPath(request, QStringLiteral("modelPackagePath")));
    checkBundleProfile(readBundleManifest(manifestPath), text);

    const AiSamRasterOptions raster = sam3TaskRasterOptions(request, width, height, GDALGetRasterCount(source.get()));
    const AiExecutionProvider provider = taskExecutionProvider(request);
    const AiSessionOptions sessionOptions = sam3TaskSessionOptions(request);
    setTaskStage(task, 1, QStringLiteral("Validating and loading SAM3 model"));

    AiSamGisOptions gis;
    gis.outputDirectory = taskWorkspaceFile(workspace, QStringLiteral("result"));
    gis.outputWindow = raster.window;
    gis.maximumOutputPixels = kSam3TaskPixelBudget;
    gis.cancellationRequested = sam3StopQuery(task, timer, request);
    gis.provenance = QJsonObject{{QStringLiteral("task"), kind}, {QStringLiteral("review_required"), true}};
    check();

    const AiSamGisResult product =
        text ? segmentText(task, request, rasterPath, manifestPath, raster, sessionOptions, gis, timer, check)
             : segmentTracker(task, request, rasterPath, manifestPath, raster, sessionOptions, gis, timer, check);
    check();
    if (!product.published || product.cancelled || product.deadlineExceeded)
        throw std::runtime_error("SAM3 segmentation cancelled, timed out or incomplete.");

    setTaskStage(task, 95, QStringLiteral("Validating SAM3 draft output"));
    const QJsonObject manifest = readProductManifest(product.manifestPath);
    const std::int64_t polygons = countProductPolygons(product.vectorPath, product.instances);

    const int resultWidth = raster.window ? raster.window->width : width;
    const int resultHeight = raster.window ? raster.window->height : height;
    return QJsonObject{
        {QStringLiteral("schemaVersion"), QStringLiteral("1.0")},
        {QStringLiteral("task"), kind},
        {QStringLiteral("rasterPath"), product.rasterPath},
        {QStringLiteral("vectorPath"), product.vectorPath},
        {QStringLiteral("manifestPath"), product.manifestPath},
        {QStringLiteral("sourceRasterPath"), rasterPath},
        {QStringLiteral("projectionWkt"), manifest.value(QLatin1StringView("projection_wkt"))},
        {QStringLiteral("geoTransform"), manifest.value(QLatin1StringView("geo_transform"))},
        {QStringLiteral("width"), resultWidth},
        {QStringLiteral("height"), resultHeight},
        {QStringLiteral("polygons"), static_cast<qint64>(polygons)},
        {QStringLiteral("instances"), static_cast<qint64>(product.instances)},
        {QStringLiteral("foregroundPixels"), static_cast<qint64>(product.foregroundPixels)},
        {QStringLiteral("observations"), static_cast<qint64>(product.observations)},
        {QStringLiteral("mergedObservations"), static_cast<qint64>(product.mergedObservations)},
        {QStringLiteral("tiles"), static_cast<qint64>(product.summary.processedTiles)},
        {QStringLiteral("provider"), aiExecutionProviderName(provider)},
        {QStringLiteral("elapsedMilliseconds"), static_cast<qint64>(timer.elapsed())},
        {QStringLiteral("reviewRequired"), true},
        {QStringLiteral("resultState"), QStringLiteral("draft")},
        {QStringLiteral("provenance"), manifest.value(QLatin1StringView("provenance"))}};
}

} // namespace Vantrel::AI
