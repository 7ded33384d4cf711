#pragma once

// A host as an application would write it, over a streamed layer of the
// million-point GeoPackage: planning on every camera move, cell views on the
// layer's stream, pages judged and published in batches, presentation runs
// in the background, overview queries completed into the layer, and a frame
// counter ticking every 16 ms in place of a renderer. Every published frame
// is checked against the budgets and against OGR.

#include "globe/cells/FrameIntervalStats.h"
#include "globe/vector/SphereGeometry.h"
#include "globe/cells/VectorBatchPublication.h"
#include "globe/cells/VectorCellPresentationJob.h"
#include "globe/cells/VectorCellResidency.h"
#include "globe/cells/VectorCellStream.h"
#include "globe/cells/VectorCellViewControl.h"
#include "globe/cells/VectorLayerPresentation.h"
#include "globe/cells/VectorLayerPublication.h"
#include "globe/cells/VectorViewportCompletion.h"
#include "globe/cells/VectorViewportJob.h"
#include "globe/cells/VectorViewportPlan.h"

#include "CellDrawTestSupport.h"
#include "CellStreamTestSupport.h"
#include "LargePointsTestSupport.h"
#include "ViewportTestSupport.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace PublicationTestSupport {

using namespace Vantrel3D;
using namespace Vantrel3D::GlobeRuntime;
using CellStreamTestSupport::LargePoints;
using CellStreamTestSupport::waitFor;

constexpr double earthRadius = 6378137.0;
constexpr std::uint64_t residencyByteLimit = 134217728;

struct CameraStep {
    double lon;
    double lat;
    double altitude; // metres, looking straight down
};

// Zoom in from nine radii to 500 m, pan, zoom out, cross the antimeridian and
// pass the north pole.
inline std::vector<CameraStep> cameraScript(double lon, double lat)
{
    std::vector<CameraStep> steps;
    for (const double altitude : {9.0 * earthRadius, 1500000.0, 150000.0, 20000.0, 3000.0, 500.0}) {
        steps.push_back({lon, lat, altitude});
    }
    for (const double d : {0.004, 0.008, 0.012}) {
        steps.push_back({lon + d, lat, 500.0});
    }
    for (const double altitude : {2000.0, 150000.0}) {
        steps.push_back({lon + 0.012, lat, altitude});
    }
    for (const double l : {179.9, -179.9}) {
        steps.push_back({l, -17.0, 150000.0});
    }
    for (const double l : {85.0, 89.99}) {
        steps.push_back({20.0, l, 1500000.0});
    }
    steps.push_back({-160.0, 85.0, 1500000.0});
    return steps;
}

inline std::uint64_t rootUsed() { return VectorSourceCacheBudget::sharedCpuRoot()->state->used.load(); }
inline std::uint64_t snapshotsUsed() { return VectorCellResidency::sharedSnapshotBudget()->state->used.load(); }
inline std::uint64_t cacheUsed() { return VectorSourceCacheBudget::shared()->state->used.load(); }

// Vertex bytes per feature key over the chunk meshes of a frame.
using FeatureBytes = std::map<QString, std::uint64_t>;

// One streamed layer driven the way a host drives it.
class Host {
public:
    Host(const QString& path, int pageSize)
        : m_pageSize(pageSize)
    {
        layers.push_back(ViewportTestSupport::registeredLayer(path));
        presentation.callback = [this](VectorCellPresentationJob::Result result) { presented(std::move(result)); };
        viewportJob.callback = [this](VectorViewportJob::Result result) { overviewDelivered = std::move(result); };
        QObject::connect(&frameTimer, &QTimer::timeout, [this] { ++frameNumber; });
        frameTimer.start(16);
    }

    VectorLayerState& layer() { return layers[0]; }

    // Moves the camera; returns once the view is loaded and published.
    void show(const CameraStep& step, const QString& key)
    {
        view = key;
        VectorViewportSnapshot snapshot;
        snapshot.camera.target = unitVector(step.lon, step.lat);
        limitPolarDirection(snapshot.camera.target);
        snapshot.camera.distance = step.altitude / earthRadius;
        // A small window keeps cell views to close range, where the cells
        // hold tens of thousands of points rather than hundreds of thousands.
        snapshot.width = 200;
        snapshot.height = 150;
        snapshot.surfaceHeight = 0.0;
        snapshot.terrainHeightRange = std::pair{0.0, 0.0};
        const VectorViewportPlan plan = planVectorViewport(layer(), view, snapshot);
        if (plan.action == VectorViewportPlan::CellView) {
            ++cellViews;
            startCells(plan, snapshot.camera.target);
        } else if (plan.action == VectorViewportPlan::OverviewQuery) {
            ++overviews;
            runOverview(plan);
        }
    }

    void startCells(const VectorViewportPlan& plan, Vec3 focus)
    {
        if (!layer().cellStream) {
            attachStream();
        }
        finished = false;
        loadFailed = false;
        const QJsonObject settings = prepareVectorCellView(layer(), view, plan.bounds, plan.toleranceMetres, plan.cellKeys);
        ASSERT_TRUE(startVectorCellView(layer(), view, view, settings, focus));
        if (layer().cellStream->schedulingPaused()) {
            // Old cells stay shown; the stream loads on as soon as a plan is in.
            applyVectorCellPlan(layer(), layer().cellStream->generation(), layer().cellViewKeys);
        }
        ASSERT_TRUE(waitFor(
            [this] { return finished && !presentation.busy() && (loadFailed || layer().loadedViewKey == view); }))
            << layer().status.toStdString();
        // The next frame, drawn once the load has ended.
        publish();
    }

    void runOverview(const VectorViewportPlan& plan)
    {
        overviewDelivered.reset();
        ASSERT_TRUE(viewportJob.request(ViewportTestSupport::jobInput(layer(), view, plan.query)));
        ASSERT_TRUE(waitFor([this] { return overviewDelivered.has_value(); }));
        VectorViewportJob::Result result = std::move(*overviewDelivered);
        completeVectorViewport(
            layers, std::move(result.import), result.session, result.viewKey, view, result.cancelled, false, nullptr);
        publish();
    }

    void attachStream()
    {
        layer().cellStream = std::make_shared<VectorCellStream>(nullptr, 16777216, m_pageSize);
        VectorCellStream& stream = *layer().cellStream;
        stream.pageLoaded = [this](std::uint64_t generation, const QString& cell) {
            switch (vectorCellPageReady(layer(), generation, view, cell, true)) {
            case VectorCellPageAction::Ignore:
            case VectorCellPageAction::ContinueBatch:
                return;
            case VectorCellPageAction::Accept:
                present();
                return;
            case VectorCellPageAction::PublishNow:
                layer().cellStream->setSchedulingPaused(true);
                present();
                return;
            case VectorCellPageAction::StartBatch:
                ++batches;
                scheduleVectorBatchPublication(&context, layer().layerId, generation, layer().batchEpoch,
                    lookup(), [this] { return view; }, [this](VectorLayerState& state) {
                        ++batchPublications;
                        state.cellStream->setSchedulingPaused(true);
                        present();
                    });
                return;
            }
        };
        stream.loadFinished = [this](std::uint64_t generation, const QString& message) {
            const VectorCellFinishAction action = finishVectorCellLoad(layer(), generation, view, message);
            if (action == VectorCellFinishAction::Refresh) {
                present();
            } else if (action == VectorCellFinishAction::Failed) {
                // A refusal of the budgets keeps what is shown.
                ++failedLoads;
                loadFailed = true;
                EXPECT_TRUE(layer().status.endsWith(QStringLiteral(" Previous coverage retained.")));
            }
            finished = finished || generation == layer().cellStream->generation();
        };
        stream.planRefined = [this](std::uint64_t generation, const QList<QString>& keys) {
            applyVectorCellPlan(layer(), generation, keys);
        };
    }

    VectorLayerLookup lookup()
    {
        return [this](const QString& id) { return id == layer().layerId ? &layer() : nullptr; };
    }

    void present()
    {
        if (auto input = vectorLayerPresentationInput(layer(), view, false, false)) {
            presentation.request(std::move(*input));
        } else if (layer().cellStream) {
            layer().cellStream->setSchedulingPaused(false);
        }
    }

    void presented(VectorCellPresentationJob::Result result)
    {
        const VectorLayerCompletion completion = applyVectorLayerPresentation(layer(), std::move(result), view);
        ++completions[static_cast<int>(completion)];
        if (completion != VectorLayerCompletion::Applied) {
            return;
        }
        publish();
        if (layer().cellStream && layer().cellStream->schedulingPaused()) {
            const VectorFrameResumeToken token{
                layer().layerId, layer().cellStream->generation(), frameNumber, layer().batchEpoch};
            scheduleVectorFrameResume(&context, token, lookup(), [this] {
                return VectorFrameState{view, frameNumber, false};
            });
        }
    }

    // One frame handed to the renderer, checked.
    void publish()
    {
        const auto meshes = prepareVectorLayerPublication(layers, &stats);
        ++frames;
        const auto root = VectorSourceCacheBudget::sharedCpuRoot();
        const auto snapshots = VectorCellResidency::sharedSnapshotBudget();
        EXPECT_LE(root->state->used.load(), root->state->limit);
        EXPECT_LE(snapshots->state->used.load(), snapshots->state->limit);
        if (layer().cellStream) {
            const VectorCellResidency& residency = layer().cellStream->residency();
            EXPECT_LE(residency.entries.size(), 100);
            EXPECT_LE(residency.residentBytes(), residencyByteLimit);
        }
        // Only a frame drawn from cells is checked against OGR; an overview
        // frame draws the overview's own points.
        const VectorImportResult& shown = layer().result;
        const auto& entries = VectorCellDrawCacheAccess::entries(layer().drawCache);
        if (entries.isEmpty() || !layer().cellStream || shown.overview || shown.sourceOnly
            || shown.cellKeys != layer().cellViewKeys) {
            return;
        }
        // The chunk meshes come first, then the labels.
        FeatureBytes drawn;
        std::map<QString, int> records;
        for (std::size_t i = 0; i < layer().cellMeshes.size() && i < meshes.size(); ++i) {
            for (const auto& record : meshes[i]->features) {
                ++records[record.featureKey];
                drawn[record.featureKey] += std::uint64_t(record.vertexCount) * 28;
            }
        }
        std::set<QString> keys;
        for (const auto& [key, count] : records) {
            EXPECT_EQ(count, 1) << key.toStdString();
            keys.insert(key);
        }
        const std::set<QString> expected
            = CellStreamTestSupport::ogrCellIds(dataset, GlobeVectorFixtures::pointsLayer, entries.keys());
        // While cells are still loading their later pages are missing; once
        // the view is loaded the drawn keys are exactly the cells' ids.
        const bool loaded = finished && layer().loadedViewKey == view && !shown.hasMore;
        if (loaded) {
            EXPECT_EQ(keys.size(), expected.size());
            EXPECT_TRUE(keys == expected) << "frame " << frames;
        } else {
            EXPECT_TRUE(std::includes(expected.begin(), expected.end(), keys.begin(), keys.end()))
                << "frame " << frames << ": drawn ids outside the published cells";
        }
        completeFrames += loaded ? 1 : 0;
        ++checkedFrames;
        lastDrawn = std::move(drawn);
    }

    std::vector<VectorLayerState> layers;
    VectorCellPresentationJob presentation;
    VectorViewportJob viewportJob;
    std::optional<VectorViewportJob::Result> overviewDelivered;
    QObject context;
    QTimer frameTimer;
    GDALDatasetH dataset = nullptr;
    QString view;
    FrameIntervalStats stats;
    std::uint64_t frameNumber = 0;
    bool finished = false;
    bool loadFailed = false;
    int failedLoads = 0;
    int cellViews = 0;
    int overviews = 0;
    int batches = 0;
    int batchPublications = 0;
    int frames = 0;
    int checkedFrames = 0;
    int completeFrames = 0;
    int completions[4] = {0, 0, 0, 0};
    FeatureBytes lastDrawn;

private:
    int m_pageSize;
};

// Drives a host with the given page size through the whole camera script,
// checking every frame; returns what the last frame at `finalView` drew.
inline FeatureBytes runCameraScript(const LargePoints& points, int pageSize, const CameraStep& finalView)
{
    const std::vector<CameraStep> script = cameraScript(points.lon, points.lat);
    FeatureBytes scripted;
    Host host(points.path, pageSize);
    host.dataset = points.dataset;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const CameraStep& step = script[i];
        SCOPED_TRACE(QStringLiteral("step %1: %2, %3 at %4 m").arg(i).arg(step.lon).arg(step.lat)
                         .arg(step.altitude).toStdString());
        host.show(step, QStringLiteral("view-%1").arg(i));
        if (step.altitude == finalView.altitude && step.lon == finalView.lon && step.lat == finalView.lat) {
            scripted = host.lastDrawn;
        }
        if (::testing::Test::HasFatalFailure()) {
            return {};
        }
    }
    EXPECT_GT(host.cellViews, 0);
    EXPECT_GT(host.overviews, 0);
    EXPECT_GT(host.checkedFrames, 0);
    EXPECT_GT(host.completeFrames, 0);
    EXPECT_GT(host.completions[static_cast<int>(VectorLayerCompletion::Applied)], 0);
    EXPECT_EQ(host.completions[static_cast<int>(VectorLayerCompletion::Failed)], 0);
    EXPECT_GT(host.stats.count, 0u);
    std::cout << "page size " << pageSize << ": cell views " << host.cellViews << ", overviews " << host.overviews
              << ", frames " << host.frames << " (checked " << host.checkedFrames << ", complete "
              << host.completeFrames << "), batches " << host.batches << " published " << host.batchPublications
              << ", failed loads " << host.failedLoads << "\n";
    return scripted;
}

// Runs the camera script with pages of `transitionPageSize` records, then
// shows the view it ended on to fresh layers with pages of 256 and 1,024
// records: all must draw the same features with the same bytes. Once every
// host is gone every lease is back.
inline void expectScriptedCameraPublication(int transitionPageSize)
{
    LargePoints points;
    ASSERT_NO_FATAL_FAILURE(CellStreamTestSupport::openLargePoints(points));
    ASSERT_NE(points.dataset, nullptr);
    const auto closeDataset = [](void* dataset) { GDALClose(dataset); };
    const std::unique_ptr<void, decltype(closeDataset)> dataset(points.dataset, closeDataset);
    const std::uint64_t rootBefore = rootUsed();
    const std::uint64_t snapshotsBefore = snapshotsUsed();
    const std::uint64_t cacheBefore = cacheUsed();
    // The close view reached last with transitions: where the pan ended.
    const CameraStep finalView{points.lon + 0.012, points.lat, 500.0};
    const FeatureBytes scripted = runCameraScript(points, transitionPageSize, finalView);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    ASSERT_FALSE(scripted.empty());

    for (const int pageSize : {256, 1024}) {
        SCOPED_TRACE(pageSize);
        Host fresh(points.path, pageSize);
        fresh.dataset = points.dataset;
        fresh.show(finalView, QStringLiteral("fresh"));
        EXPECT_GT(fresh.completeFrames, 0);
        EXPECT_EQ(fresh.lastDrawn, scripted);
        if (pageSize != 256) {
            continue;
        }
        // A committed line width rebuilds the cells through the draw cache
        // and draws the same features.
        VectorLayerState& layer = fresh.layer();
        ASSERT_TRUE(layer.result.mesh);
        auto restyled = std::make_shared<VectorRenderMesh>(*layer.result.mesh);
        restyled->style.lineWidth = 4.0f;
        layer.result.mesh = restyled;
        const QString status = layer.status;
        const std::uint64_t rebuilds = fresh.stats.count;
        fresh.lastDrawn.clear();
        fresh.publish();
        EXPECT_EQ(fresh.stats.count, rebuilds + 1);
        EXPECT_EQ(layer.status, status);
        EXPECT_EQ(layer.styledMesh, restyled);
        EXPECT_EQ(layer.committedStyle.lineWidth, 4.0f);
        EXPECT_EQ(fresh.lastDrawn, scripted);
    }

    // Everything is gone: every lease is back.
    const auto settles = [](std::uint64_t (*used)(), std::uint64_t before) {
        return waitFor([&] { return used() == before; }, 10000) || used() == before;
    };
    EXPECT_TRUE(settles(rootUsed, rootBefore)) << rootUsed() << " vs " << rootBefore;
    EXPECT_TRUE(settles(snapshotsUsed, snapshotsBefore)) << snapshotsUsed() << " vs " << snapshotsBefore;
    EXPECT_TRUE(settles(cacheUsed, cacheBefore)) << cacheUsed() << " vs " << cacheBefore;
}

} // namespace PublicationTestSupport
