#include "viewer3d/streaming/CopcLodStream.h"

#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/CopcNodeSelection.h"
#include "viewer3d/models/LasPointReading.h"
#include "viewer3d/models/PointCloudPlacing.h"
#include "viewer3d/scene/SourceStamp.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QMatrix4x4>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Vantrel3D {

namespace {

constexpr int copcTickMs = 250;
constexpr std::uint32_t copcMaxNodes = 256;
constexpr std::uint64_t copcMaxSourcePoints = 2000000;
constexpr std::uint32_t copcMaxSampledPoints = 250000;

// One load, shared by the controller and its worker. The worker writes the
// results before `done`; the controller reads them only after seeing it.
struct Job {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::vector<std::uint64_t> selection;
    std::shared_ptr<const PlacedModel> placed;
    QString error;
    std::uint64_t sourcePoints = 0;
};

// The worker works on copies and shared ownership only: nothing it reads
// changes under it, and it never touches the viewport.
void runCopcJob(const std::shared_ptr<Job>& job, const QString& path, const QString& crs,
                const HeightReference& height, PointStyle style, const std::shared_ptr<const SceneReference>& reference)
{
    try {
        const LasPointCloud cloud = readLasPoints(path, job->cancel, copcMaxSampledPoints,
                                                  [&job](const LasPointCloud&) { return job->selection; });
        job->sourcePoints = cloud.selectedSourcePoints;
        if (!cloud.points.empty())
            job->placed = placePointCloud(cloud, style, crs, height, reference, job->cancel);
    } catch (const std::exception& e) {
        job->error = QString::fromUtf8(e.what());
    } catch (...) {
        job->error = QStringLiteral("COPC load failed.");
    }
    job->done.store(true, std::memory_order_release);
}

class Controller : public QObject {
public:
    Controller(VulkanViewport* target, const LasPointCloud& cloud, std::shared_ptr<const CopcLodIndex> lodIndex,
               const QString& cloudCrs, const HeightReference& cloudHeight, PointStyle cloudStyle,
               std::shared_ptr<const SceneReference> sceneReference)
        : viewport(target)
        , path(cloud.path)
        , crs(cloudCrs)
        , height(cloudHeight)
        , style(cloudStyle)
        , reference(std::move(sceneReference))
        , index(std::move(lodIndex))
        , cloudGeneration(target->models.pointCloudGeneration)
        , fileSize(cloud.fileSize)
        , modifiedMs(cloud.modifiedMs)
        , settings(target->models.pointCloudSettings)
    {
        setParent(target);
        ViewportStreamControllers& state = target->streams;
        state.copcActive = true;
        state.copcLoading = false;
        state.copcNodes = 0;
        state.copcSourcePoints = 0;
        state.copcUpdates = 0;
        state.copcMessage.clear();
        auto* timer = new QTimer(this);
        timer->setInterval(copcTickMs);
        QObject::connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start();
    }

    ~Controller() override
    {
        cancelJob();
        if (worker.joinable())
            worker.join();
    }

private:
    void cancelJob()
    {
        if (job)
            job->cancel.exchange(true);
    }

    // Ends the stream: no further tick runs, and the controller goes at the
    // next turn of the event loop.
    void stop(VulkanViewport& view)
    {
        cancelJob();
        view.streams.copcActive = false;
        view.streams.copcLoading = false;
        if (auto* timer = findChild<QTimer*>())
            timer->stop();
        deleteLater();
    }

    void tick()
    {
        VulkanViewport* view = viewport.data();
        if (!view)
            return;
        try {
            step(*view);
        } catch (const std::exception& e) {
            view->streams.copcMessage = QString::fromUtf8(e.what());
            stop(*view);
        }
    }

    void step(VulkanViewport& view)
    {
        if (view.scene.mesh.reference != reference || view.models.pointCloudGeneration != cloudGeneration) {
            stop(view);
            return;
        }
        const SourceStamp now = sourceStamp(path);
        if (now.size < 0 || static_cast<std::uint64_t>(now.size) != fileSize || now.modifiedMs != modifiedMs) {
            view.streams.copcMessage = QStringLiteral("Source changed. Reopen the point cloud.");
            stop(view);
            return;
        }

        const QMatrix4x4 matrix = view.viewProjection();
        const int viewWidth = std::max(view.width(), 1);
        const int viewHeight = std::max(view.height(), 1);
        const float heightScale = view.display.heightScale;
        if (!hasCamera || matrix != lastViewProjection || viewWidth != lastWidth || viewHeight != lastHeight
            || heightScale != lastHeightScale) {
            desiredSelection =
                selectCopcNodes(*index, matrix, viewWidth, viewHeight, heightScale, copcMaxNodes, copcMaxSourcePoints);
            lastViewProjection = matrix;
            lastWidth = viewWidth;
            lastHeight = viewHeight;
            lastHeightScale = heightScale;
            hasCamera = true;
        }

        if (job) {
            if (job->selection != desiredSelection)
                job->cancel.exchange(true);
            if (!job->done.load(std::memory_order_acquire))
                return;
            if (!job->cancel.load() && job->selection == desiredSelection) {
                // A failed load counts as applied too: it is not retried
                // until the camera asks for another selection.
                appliedSelection = job->selection;
                hasApplied = true;
                view.streams.copcMessage = job->error;
                if (job->error.isEmpty()) {
                    view.setPlacedPointCloud(job->placed, settings);
                    cloudGeneration = view.models.pointCloudGeneration;
                    view.streams.copcNodes = static_cast<std::uint32_t>(job->selection.size());
                    view.streams.copcSourcePoints = job->sourcePoints;
                    ++view.streams.copcUpdates;
                }
            }
            job.reset();
            view.streams.copcLoading = false;
        }
        if (hasApplied && desiredSelection == appliedSelection)
            return;

        job = std::make_shared<Job>();
        job->selection = desiredSelection;
        view.streams.copcLoading = true;
        // The previous worker has finished: its job was done.
        if (worker.joinable())
            worker.join();
        try {
            worker = std::thread(runCopcJob, job, path, crs, height, style, reference);
        } catch (const std::exception& e) {
            job->error = QString::fromUtf8(e.what());
            job->done.store(true, std::memory_order_release);
        }
    }

    std::thread worker;
    QPointer<VulkanViewport> viewport;
    QString path;
    QString crs;
    HeightReference height;
    PointStyle style;
    std::shared_ptr<const SceneReference> reference;
    std::shared_ptr<const CopcLodIndex> index;
    std::shared_ptr<Job> job;
    std::uint64_t cloudGeneration = 0;
    std::vector<std::uint64_t> appliedSelection;
    bool hasApplied = false;
    std::uint64_t fileSize = 0;
    std::int64_t modifiedMs = 0;
    std::optional<PointCloudSettings> settings;
    QMatrix4x4 lastViewProjection;
    int lastWidth = 0;
    int lastHeight = 0;
    float lastHeightScale = 0.0f;
    bool hasCamera = false;
    std::vector<std::uint64_t> desiredSelection;
};

} // namespace

void startCopcLod(VulkanViewport* viewport, const LasPointCloud& cloud, std::shared_ptr<const CopcLodIndex> index,
                  const QString& crs, const HeightReference& height, PointStyle style,
                  std::shared_ptr<const SceneReference> reference)
{
    if (!viewport || !index)
        throw std::invalid_argument("COPC stream needs a viewport and a camera index.");
    // The replaced stream cancels and joins its worker first.
    if (viewport->streams.copc)
        delete viewport->streams.copc.data();
    auto* controller =
        new Controller(viewport, cloud, std::move(index), crs, height, style, std::move(reference));
    viewport->streams.copc = controller;
}

} // namespace Vantrel3D
