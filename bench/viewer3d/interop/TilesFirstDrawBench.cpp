// From framing to the first frame that draws a 300,000-vertex tile: streamed
// through the C functions (Vantrel3D_StartTiles, then Vantrel3D_FocusTiles
// once the batch is installed) next to the same GLB placed as the viewer's
// model, over a 1.1 km terrain in a shown 640 x 480 viewer window. Reports
// milliseconds (manual time) and rendered frames ("frames").
// Run under xvfb-run -a env QT_QPA_PLATFORM=xcb.

#include "support/viewer3d/tiles/LargeTileFixture.h"
#include "viewer3d/interop/Vantrel3D.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/models/GltfModelReader.h"
#include "viewer3d/models/ModelPlacing.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QVulkanInstance>
#include <QWindow>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int benchTriangles = 100000;
constexpr double benchGround = 300.0;

void* benchHandle = nullptr;
QByteArray benchTileset;
std::shared_ptr<const Vantrel3D::PlacedModel> benchModel;

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// No C function hands out the viewer's window or controller; the host's
// type information is not exported, hence no vptr check.
__attribute__((no_sanitize("vptr"))) Vantrel3D::Interop::Host& host()
{
    return *static_cast<Vantrel3D::Interop::Host*>(static_cast<QObject*>(benchHandle));
}

Vantrel3D::VulkanViewport& viewport()
{
    return *dynamic_cast<Vantrel3D::VulkanViewport*>(host().viewerWindow.get());
}

// Completed frames when the model was first seen drawn, read at each frame
// request (the frame before is complete by then).
class DrawWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && armed && drawnAt == 0
            && viewport().models.placed.drawnVertices > 0) {
            drawnAt = viewport().diagnostics.completedFrames;
            milliseconds = double(clock.nsecsElapsed()) / 1e6;
        }
        return false;
    }

    void arm()
    {
        armed = true;
        drawnAt = 0;
        startFrames = viewport().diagnostics.completedFrames;
        clock.start();
    }

    bool armed = false;
    std::uint64_t startFrames = 0;
    std::uint64_t drawnAt = 0;
    double milliseconds = 0.0;
    QElapsedTimer clock;
};

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        viewport().requestUpdate();
    }
    return done();
}

// Empties the viewer and lets a few frames pass.
void clearModel()
{
    Vantrel3D_StopTiles(benchHandle, 1);
    const std::uint64_t target = viewport().diagnostics.completedFrames + 4;
    pumpUntil([&] { return viewport().diagnostics.completedFrames >= target; }, 20000);
}

// `show` installs the content and returns once it is installed; then the
// camera is framed on it and the clock runs until the first drawn frame.
void measure(benchmark::State& state, const std::function<bool()>& show)
{
    if (!benchHandle) {
        state.SkipWithError("no viewer handle (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
        return;
    }
    DrawWatch watch;
    viewport().installEventFilter(&watch);
    double frames = 0.0;
    for (auto _ : state) {
        clearModel();
        watch.armed = false;
        if (!show()) {
            state.SkipWithError(Vantrel3D_LastError());
            break;
        }
        watch.arm();
        if (Vantrel3D_FocusTiles(benchHandle) != 1) {
            state.SkipWithError("nothing to frame");
            break;
        }
        if (!pumpUntil([&] { return watch.drawnAt != 0; }, 300000)) {
            state.SkipWithError("never drawn");
            break;
        }
        state.SetIterationTime(watch.milliseconds / 1e3);
        frames += double(watch.drawnAt - watch.startFrames);
    }
    viewport().removeEventFilter(&watch);
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

void BM_TileFocusToFirstDraw(benchmark::State& state)
{
    measure(state, [] {
        if (Vantrel3D_StartTiles(benchHandle, benchTileset.constData(), 64) != 1)
            return false;
        return pumpUntil(
            [] {
                const auto& model = viewport().models.placed.model;
                return model && !model->vertices.empty();
            },
            300000);
    });
}
BENCHMARK(BM_TileFocusToFirstDraw)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ModelFocusToFirstDraw(benchmark::State& state)
{
    measure(state, [] {
        host().controller->setModel(benchModel);
        return true;
    });
}
BENCHMARK(BM_ModelFocusToFirstDraw)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Terrain, tileset and model; false with a message on stderr.
bool prepare(QTemporaryDir& folder)
{
    const QString dem = folder.filePath(text("dem.tif"));
    QProcess gdal;
    gdal.start(text("gdal_create"), {text("-q"), text("-ot"), text("Float32"), text("-outsize"), text("111"),
                                     text("111"), text("-burn"), text("300"), text("-a_srs"), text("EPSG:32631"),
                                     text("-a_ullr"), text("400000"), text("4601110"), text("401110"),
                                     text("4600000"), dem});
    if (!gdal.waitForFinished(120000) || gdal.exitCode() != 0) {
        std::fprintf(stderr, "gdal_create failed\n");
        return false;
    }
    const QString glb = folder.filePath(text("tile.glb"));
    const QString project = folder.filePath(text("scene.vr3d"));
    if (!writeFile(project, VantrelTest::ellipsoidalTerrainProject(text("dem.tif")))
        || !writeFile(glb, VantrelTest::largeTileGlb(benchTriangles)))
        return false;
    const QByteArray projectPath = project.toUtf8();
    if (Vantrel3D_OpenProject(benchHandle, projectPath.constData()) != 1)
        return false;
    int status = 0;
    while ((status = Vantrel3D_PollLoad(benchHandle)) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::shared_ptr<const Vantrel3D::SceneReference> reference = viewport().scene.mesh.reference;
    if (status != 1 || !reference) {
        std::fprintf(stderr, "terrain not loaded: %s\n", Vantrel3D_LastError());
        return false;
    }

    const std::array<double, 16> frame = VantrelTest::sceneGroundFrame(*reference, benchGround);
    const QString tileset = folder.filePath(text("tileset.json"));
    if (!writeFile(tileset, VantrelTest::oneTileManifest(frame, text("tile.glb"))))
        return false;
    benchTileset = tileset.toUtf8();

    // The same content as a model, placed by the same frame.
    const std::atomic<bool> cancel{false};
    const Vantrel3D::GltfModel model =
        Vantrel3D::readGltfModel(glb, cancel, {}, 64ull << 20, Vantrel3D::DegenerateTrianglePolicy::Skip);
    Vantrel3D::ModelPlacement placement;
    placement.useTileEcefTransform = true;
    placement.tileEcefTransform = frame;
    benchModel = Vantrel3D::placeTileEcefModel(model, reference, placement);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    auto instance = std::make_unique<QVulkanInstance>();
    QWindow parent;
    QTemporaryDir folder;
    if (folder.isValid() && QGuiApplication::platformName() == QLatin1String("xcb") && instance->create()) {
        parent.resize(640, 480);
        parent.show();
        benchHandle = Vantrel3D_Create(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.winId())));
        if (benchHandle) {
            Vantrel3D_Resize(benchHandle, 640, 480);
            if (!prepare(folder)) {
                Vantrel3D_Destroy(benchHandle);
                benchHandle = nullptr;
            }
        } else {
            std::fprintf(stderr, "no viewer handle: %s\n", Vantrel3D_LastError());
        }
    } else {
        std::fprintf(stderr, "needs xcb and Vulkan: run under xvfb-run -a env QT_QPA_PLATFORM=xcb\n");
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    benchModel.reset();
    if (benchHandle)
        Vantrel3D_Destroy(benchHandle);
    benchHandle = nullptr;
    return 0;
}
