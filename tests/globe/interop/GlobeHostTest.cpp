// The globe C functions on real Vulkan windows under a virtual X server.

#include "globe/interop/GlobeSizeRule.h"
#include "globe/interop/VantrelGlobe.h"
#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"
#include "globe/vector/VectorImportTestHooks.h"

#include "tests/globe/interop/GlobeHostTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Last: Xlib's macros would otherwise reach the headers above.
#include <X11/Xlib.h>

using namespace Vantrel3D::GlobeRuntime::Interop::Testing;
using Vantrel::Testing::LogCapture;
using Vantrel3D::GlobeRuntime::Interop::GlobeSizeLimits;
using Vantrel3D::GlobeRuntime::Interop::globeSizeLimits;
namespace VectorImportTestHooks = Vantrel3D::GlobeRuntime::VectorImportTestHooks;

namespace {

TEST_F(GlobeHost, HandlesCountUpAndAreNeverReused)
{
    const VantrelGlobeOptions quiet = quietOptions();
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    ASSERT_EQ(VantrelGlobe_Create(0, &quiet, nullptr, &second), 0);
    EXPECT_EQ(second, handle + 1);
    EXPECT_EQ(VantrelGlobe_Destroy(handle), 0);
    EXPECT_EQ(VantrelGlobe_Destroy(handle), -2);
    EXPECT_EQ(lastError(), "Invalid or destroyed Globe handle.");
    EXPECT_EQ(VantrelGlobe_Resize(handle, 10, 10), -2);
    ASSERT_EQ(VantrelGlobe_Create(0, &quiet, nullptr, &third), 0);
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(VantrelGlobe_Destroy(second), 0);
    handle = third;
    EXPECT_EQ(VantrelGlobe_Destroy(0), -2);
    EXPECT_EQ(VantrelGlobe_Destroy(third + 100), -2);

    std::uint64_t out = 5;
    EXPECT_EQ(VantrelGlobe_Create(0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(lastError(), "Missing handle output.");
    VantrelGlobeCamera bad = cameraAt(0, 90, 1000);
    EXPECT_EQ(VantrelGlobe_Create(0, &quiet, &bad, &out), -1);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(lastError(), "Invalid geographic camera values.");
}

TEST_F(GlobeHost, WindowOperations)
{
    EXPECT_EQ(VantrelGlobe_Resize(handle, 32768, 32768), 0);
    for (auto [w, h] : {std::pair{0, 10}, {32769, 10}, {-1, 10}, {10, 0}}) {
        EXPECT_EQ(VantrelGlobe_Resize(handle, w, h), -1);
        EXPECT_EQ(lastError(), "Invalid logical window size.");
    }
    EXPECT_EQ(VantrelGlobe_Resize(handle, 320, 200), 0);
    EXPECT_EQ(window().size(), QSize(320, 200));
    EXPECT_EQ(VantrelGlobe_SetVisible(handle, 2), -1);
    EXPECT_EQ(lastError(), "Boolean must be 0 or 1.");
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(VantrelGlobe_GetNativeHandle(handle, nullptr), -1);
    EXPECT_EQ(lastError(), "Missing native handle output.");
    EXPECT_EQ(window().title(), QStringLiteral("Vantrel Globe"));

    std::uint64_t capabilities = 0;
    EXPECT_EQ(VantrelGlobe_GetCapabilities(nullptr), -1);
    EXPECT_EQ(lastError(), "Missing capability output.");
    ASSERT_EQ(VantrelGlobe_GetCapabilities(&capabilities), 0);
    EXPECT_EQ(capabilities, QGuiApplication::platformName() == QStringLiteral("xcb") ? 0x3FFFu : 0x3FEFu);
    EXPECT_EQ(lastError(), "");
}

// A shown globe asked for more than its device can present (24000 x 24000
// ran lavapipe out of memory and crashed the process) is given the largest
// size within the device's and the window system's limits, logs the clamp,
// and goes on rendering and answering.
TEST_F(GlobeHost, HugeSizesOfAShownGlobeAreClampedAndItKeepsRendering)
{
    LogCapture log;
    ASSERT_EQ(VantrelGlobe_SetVisible(handle, 1), 0);
    RuntimeWindow& w = window();
    const GlobeSizeLimits limits = globeSizeLimits(w);
    ASSERT_LT(limits.maximumSide, 24000) << "the device takes 24000 pixels a side; nothing is clamped";
    const struct {
        int width;
        int height;
    } cases[] = {{24000, 24000}, {32768, 10}, {640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ASSERT_EQ(VantrelGlobe_Resize(handle, c.width, c.height), 0) << lastError();
        const QSize size = w.size();
        EXPECT_LE(size.width(), limits.maximumSide);
        EXPECT_LE(size.height(), limits.maximumSide);
        EXPECT_LE(std::int64_t(size.width()) * size.height(), limits.pixelBudget);
        if (c.width == c.height)
            EXPECT_EQ(size.width(), size.height());
        if (c.width <= limits.maximumSide && std::int64_t(c.width) * c.height <= limits.pixelBudget)
            EXPECT_EQ(size, QSize(c.width, c.height));
        // Frames are drawn at that size, and the globe keeps answering.
        const std::uint64_t frames = w.frameCount();
        while (w.frameCount() < frames + 2) {
            w.requestUpdate();
            ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        }
        std::uint32_t required = 0;
        EXPECT_EQ(VantrelGlobe_GetState(handle, nullptr, 0, &required), -4);
        EXPECT_GT(required, 1u);
    }
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("globe.size.clamped"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("24000x24000"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("640x480"))) << text.toStdString();
}

// Text outputs say what is wrong with a caller's output arguments; a size
// query stays silent, and the last-error getter keeps the error it holds.
TEST_F(GlobeHost, RefusedOutputArgumentsSayWhy)
{
    using Getter = int (*)(std::uint64_t, char*, std::uint32_t, std::uint32_t*);
    const Getter getters[] = {VantrelGlobe_GetState, VantrelGlobe_GetLayers, VantrelGlobe_GetAttribution,
                              VantrelGlobe_GetMeasurement, VantrelGlobe_GetTerrainAnalysis};
    std::uint32_t required = 0;
    const struct {
        std::uint32_t capacity;
        std::uint32_t* required;
        int status;
        const char* message;
    } cases[] = {
        {0, nullptr, -1, "Missing required-size output."},
        {16, nullptr, -1, "Missing required-size output."},
        {16, &required, -1, "Missing output buffer for a non-zero capacity."},
        {0, &required, -4, ""},
    };
    for (const Getter getter : getters) {
        for (const auto& c : cases) {
            EXPECT_EQ(getter(handle, nullptr, c.capacity, c.required), c.status);
            EXPECT_EQ(lastError(), c.message);
        }
    }
    EXPECT_EQ(VantrelGlobe_Destroy(0), -2);
    EXPECT_EQ(VantrelGlobe_GetLastError(nullptr, 16, &required), -1);
    EXPECT_EQ(VantrelGlobe_GetLastError(nullptr, 0, nullptr), -1);
    EXPECT_EQ(lastError(), "Invalid or destroyed Globe handle.");
}

TEST_F(GlobeHost, ParentOfThisProcessIsUsedDirectly)
{
    RuntimeWindow& outer = window();
    const VantrelGlobeOptions quiet = quietOptions();
    std::uint64_t nested = 0;
    ASSERT_EQ(VantrelGlobe_Create(std::uint64_t(outer.winId()), &quiet, nullptr, &nested), 0) << lastError();
    std::uint64_t id = 0;
    ASSERT_EQ(VantrelGlobe_GetNativeHandle(nested, &id), 0);
    QWindow* inner = nullptr;
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (w->handle() && std::uint64_t(w->winId()) == id)
            inner = w;
    }
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent(), &outer);
    EXPECT_EQ(VantrelGlobe_Destroy(nested), 0);
    EXPECT_TRUE(outer.handle() != nullptr);
}

TEST_F(GlobeHost, ShownGlobeReportsRenderReadyOnce)
{
    ASSERT_EQ(VantrelGlobe_SetVisible(handle, 1), 0);
    int ready = 0;
    for (int i = 0; i < 3000 && ready == 0; ++i) {
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0);
        window().requestUpdate();
        for (const Event& e : drain(handle))
            ready += e.type == "renderReady";
        QThread::msleep(2);
    }
    ASSERT_EQ(ready, 1);
    for (int i = 0; i < 20; ++i) {
        window().requestUpdate();
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0);
        for (const Event& e : drain(handle))
            EXPECT_NE(e.type, "renderReady");
    }
}

TEST_F(GlobeHost, RecursivePumpIsRefused)
{
    int inner = 0;
    std::string message;
    QTimer::singleShot(0, [&] {
        inner = VantrelGlobe_ProcessEvents();
        message = lastError();
    });
    for (int i = 0; i < 100 && inner == 0; ++i)
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0);
    EXPECT_EQ(inner, -6);
    EXPECT_EQ(message, "Recursive Globe event pumping is unsupported.");
    EXPECT_EQ(VantrelGlobe_ProcessEvents(), 0);
}

TEST_F(GlobeHost, CloseRequestsQueueOneEventEach)
{
    drain(handle);
    ASSERT_EQ(VantrelGlobe_SetVisible(handle, 1), 0);
    window().close();
    EXPECT_TRUE(window().isVisible());
    QCloseEvent second;
    QCoreApplication::sendEvent(&window(), &second);
    window().requestClose();
    std::vector<std::string> closes;
    for (const Event& e : drain(handle)) {
        if (e.type == "closeRequested")
            closes.push_back(e.sequence);
    }
    EXPECT_EQ(closes.size(), 3u);
}

TEST_F(GlobeHost, DestroyWithQueuedCloseAndClickTouchesNothing)
{
    RuntimeWindow& w = window();
    QCoreApplication::postEvent(&w, new QCloseEvent);
    const QPointF point(10, 10);
    QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonPress, point, point, Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&w, new QMouseEvent(QEvent::MouseButtonRelease, point, point, Qt::LeftButton,
                                                    Qt::NoButton, Qt::NoModifier));
    ASSERT_EQ(VantrelGlobe_Destroy(handle), 0);
    const std::uint64_t gone = handle;
    handle = 0;
    EXPECT_EQ(VantrelGlobe_ProcessEvents(), 0);
    EXPECT_EQ(poll(gone).status, -2);
}

TEST_F(GlobeHost, CameraRoundTripAndBounds)
{
    const VantrelGlobeCamera target = cameraAt(30, 45, 2000000);
    ASSERT_EQ(VantrelGlobe_SetCamera(handle, &target), 0);
    VantrelGlobeCamera read{};
    read.structSize = sizeof read;
    read.abiVersion = 1;
    ASSERT_EQ(VantrelGlobe_GetCamera(handle, &read), 0);
    EXPECT_NEAR(read.longitude, 30, 1e-9);
    EXPECT_NEAR(read.latitude, 45, 1e-9);
    EXPECT_NEAR(read.distanceMetres, 2000000, 1e-6);

    VantrelGlobeCamera bad = target;
    bad.pitchDegrees = std::nan("");
    EXPECT_EQ(VantrelGlobe_SetCamera(handle, &bad), -1);
    EXPECT_EQ(lastError(), "Invalid geographic camera values.");
    EXPECT_EQ(VantrelGlobe_SetCamera(handle, nullptr), -1);
    EXPECT_EQ(lastError(), "Invalid struct size or ABI version.");
    read.abiVersion = 2;
    read.longitude = 123.0;
    EXPECT_EQ(VantrelGlobe_GetCamera(handle, &read), -1);
    EXPECT_EQ(read.longitude, 123.0); // nothing written into a refused record
}

// A short line near either pole is framed at the polar limit of the sphere
// geometry; that camera, read back, is accepted again as current and as home.
TEST_F(GlobeHost, CameraFramedNearAPoleIsAcceptedBack)
{
    QTemporaryDir folder;
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign > 0 ? "north" : "south");
        const QString id = sign > 0 ? QStringLiteral("north") : QStringLiteral("south");
        const QString path = folder.filePath(id + QStringLiteral(".geojson"));
        const QByteArray text = QStringLiteral(R"({"type":"FeatureCollection","features":[{"type":"Feature",
"properties":{},"geometry":{"type":"LineString","coordinates":[[10,%1],[20,%2]]}}]})")
                                    .arg(sign * 88.0)
                                    .arg(sign * 88.5)
                                    .toUtf8();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        const QByteArray request
            = QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
        std::uint64_t job = 0;
        ASSERT_EQ(VantrelGlobe_LoadVector(handle, request.constData(), &job), 0) << lastError();
        QString status;
        while (status.isEmpty()) {
            ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
            for (const Event& e : drain(handle)) {
                if (e.type == "jobFinished" && e.data.value(QStringLiteral("jobId")).toString() == QString::number(job))
                    status = e.data.value(QStringLiteral("status")).toString();
            }
        }
        ASSERT_EQ(status, QStringLiteral("completed"));

        ASSERT_EQ(VantrelGlobe_FocusLayer(handle, id.toUtf8().constData()), 0) << lastError();
        VantrelGlobeCamera framed{};
        framed.structSize = sizeof framed;
        framed.abiVersion = 1;
        ASSERT_EQ(VantrelGlobe_GetCamera(handle, &framed), 0);
        EXPECT_NEAR(framed.latitude, sign * 85.003487, 1e-6);
        EXPECT_EQ(VantrelGlobe_SetCamera(handle, &framed), 0) << lastError();
        EXPECT_EQ(VantrelGlobe_SetHomeCamera(handle, &framed), 0) << lastError();
        VantrelGlobeCamera again = framed;
        ASSERT_EQ(VantrelGlobe_GetCamera(handle, &again), 0);
        EXPECT_EQ(again.latitude, framed.latitude);
        EXPECT_NEAR(again.longitude, framed.longitude, 1e-9);

        // A degree further toward the pole is still refused.
        VantrelGlobeCamera beyond = framed;
        beyond.latitude = sign * 86.0;
        EXPECT_EQ(VantrelGlobe_SetCamera(handle, &beyond), -1);
        EXPECT_EQ(lastError(), "Invalid geographic camera values.");
        EXPECT_EQ(VantrelGlobe_SetHomeCamera(handle, &beyond), -1);
        EXPECT_EQ(lastError(), "Invalid geographic camera values.");
    }
}

// Qt's warnings of the runtime globe's category, as a host's console shows them.
QStringList& runtimeWarnings()
{
    static QStringList warnings;
    return warnings;
}

void keepRuntimeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "vantrel.globe.runtime")
        runtimeWarnings().append(message);
}

// A globe whose frames fail says so without any logging set up: the state's
// errors and an "error" event name the failure, and the warning log shows it
// once with a count, however many frames failed.
TEST_F(GlobeHost, FrameFailuresReachTheStateAndTheWarningLog)
{
    ASSERT_EQ(VantrelGlobe_Resize(handle, 160, 120), 0);
    ASSERT_EQ(VantrelGlobe_SetVisible(handle, 1), 0);
    RuntimeWindow& w = window();
    while (w.frameCount() < 1) {
        w.requestUpdate();
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
    }
    auto* renderer = dynamic_cast<Vantrel3D::GlobeRuntime::VulkanRuntimeRenderer*>(w.runtimeRenderer());
    ASSERT_NE(renderer, nullptr);
    drain(handle);
    EXPECT_EQ(w.frameError(), QString());

    runtimeWarnings().clear();
    struct Handler {
        QtMessageHandler previous = qInstallMessageHandler(keepRuntimeWarnings);
        ~Handler() { qInstallMessageHandler(previous); }
    } handler;
    const auto failures = std::make_shared<int>(5);
    renderer->setIntakeHookForTesting([failures] {
        if (*failures > 0) {
            --*failures;
            throw std::runtime_error("Cannot create staging buffer");
        }
    });
    // Five failing frames, then one that draws.
    const std::uint64_t before = w.frameCount();
    std::vector<Event> events;
    while (*failures > 0 || w.frameCount() < before + 6) {
        w.requestUpdate();
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        for (const Event& e : drain(handle))
            events.push_back(e);
    }

    EXPECT_EQ(runtimeWarnings(), (QStringList{QStringLiteral("[FRAME] Cannot create staging buffer"),
                                              QStringLiteral("[FRAME] Cannot create staging buffer (repeated 4 times)")}));
    int errors = 0;
    for (const Event& e : events) {
        if (e.type == "error") {
            ++errors;
            EXPECT_EQ(e.data.value(QStringLiteral("message")).toString(), QStringLiteral("Cannot create staging buffer"));
        }
    }
    EXPECT_EQ(errors, 1);
    std::uint32_t required = 0;
    ASSERT_EQ(VantrelGlobe_GetState(handle, nullptr, 0, &required), -4);
    std::vector<char> buffer(required);
    ASSERT_EQ(VantrelGlobe_GetState(handle, buffer.data(), required, &required), 0);
    const QJsonObject state = QJsonDocument::fromJson(QByteArray(buffer.data())).object();
    EXPECT_EQ(state.value(QStringLiteral("errors")).toObject().value(QStringLiteral("frame")).toString(),
              QStringLiteral("Cannot create staging buffer"));
}

// The first vector import that starts while this is alive blocks in a read
// of a FIFO until release(): a source swapped for a FIFO after the path guard
// looked at it.
class BlockedRead {
public:
    BlockedRead()
        : fifo(QFile::encodeName(folder.filePath(QStringLiteral("read.fifo"))))
    {
        EXPECT_EQ(::mkfifo(fifo.constData(), 0600), 0);
        VectorImportTestHooks::beforeNewSession = [stage = stage, fifo = fifo] {
            int armed = 0;
            if (!stage->compare_exchange_strong(armed, 1))
                return;
            const int fd = ::open(fifo.constData(), O_RDONLY);
            if (fd >= 0) {
                char byte = 0;
                [[maybe_unused]] const ssize_t read = ::read(fd, &byte, 1);
                ::close(fd);
            }
            stage->store(2);
        };
    }
    ~BlockedRead()
    {
        release();
        VectorImportTestHooks::beforeNewSession = nullptr;
    }
    bool blocked() const { return stage->load() >= 1; }
    // A writer that comes and goes ends the read; returns once it has ended.
    void release()
    {
        while (stage->load() == 1) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::yield();
        }
    }
    QString geoJson(const QString& name) const
    {
        const QString path = folder.filePath(name + QStringLiteral(".geojson"));
        QFile file(path);
        const QByteArray text(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},
"geometry":{"type":"Point","coordinates":[10,20]}}]})");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        return path;
    }

private:
    QTemporaryDir folder;
    QByteArray fifo;
    std::shared_ptr<std::atomic<int>> stage = std::make_shared<std::atomic<int>>(0);
};

// Ends the test program when a step does not return: a hang is a failure.
class Watchdog {
public:
    explicit Watchdog(std::string what)
        : thread([this, what = std::move(what)] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(60), [this] { return finished; })) {
                std::fprintf(stderr, "%s\n", what.c_str());
                std::abort();
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

std::uint64_t loadVector(std::uint64_t globe, const QString& id, const QString& path)
{
    const QByteArray request
        = QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
    std::uint64_t job = 0;
    EXPECT_EQ(VantrelGlobe_LoadVector(globe, request.constData(), &job), 0) << lastError();
    return job;
}

// Destroy returns while a job's thread is blocked in a read that never ends
// by itself; the thread, released later, finishes without the host.
TEST_F(GlobeHost, DestroyReturnsWhileAJobIsBlockedInARead)
{
    BlockedRead read;
    loadVector(handle, QStringLiteral("stuck"), read.geoJson(QStringLiteral("stuck")));
    while (!read.blocked())
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
    {
        Watchdog watchdog("VantrelGlobe_Destroy did not return while a job was blocked");
        EXPECT_EQ(VantrelGlobe_Destroy(handle), 0);
    }
    handle = 0;
    Watchdog watchdog("The abandoned job's read did not end");
    read.release();
}

// Cancelling a blocked job, or removing its layer, ends the job as cancelled
// without its thread, and frees its place for the next job.
TEST_F(GlobeHost, ABlockedJobCancelledOrRemovedEndsCancelled)
{
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "cancelled");
        BlockedRead read;
        const std::uint64_t job = loadVector(handle, QStringLiteral("stuck"), read.geoJson(QStringLiteral("stuck")));
        while (!read.blocked())
            ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        if (remove)
            ASSERT_EQ(VantrelGlobe_RemoveLayer(handle, "stuck"), 0) << lastError();
        else
            ASSERT_EQ(VantrelGlobe_CancelJob(handle, job), 0) << lastError();
        QString status;
        {
            Watchdog watchdog("A cancelled job blocked in a read never ended");
            while (status.isEmpty()) {
                ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
                for (const Event& e : drain(handle)) {
                    if (e.type == "jobFinished" && e.data.value(QStringLiteral("jobId")).toString() == QString::number(job))
                        status = e.data.value(QStringLiteral("status")).toString();
                }
                QThread::msleep(5);
            }
        }
        EXPECT_EQ(status, QStringLiteral("cancelled"));
        read.release();
        ASSERT_EQ(VantrelGlobe_ForgetJob(handle, job), 0) << lastError();
    }
}

// Qt's own lines about a swap chain it cannot acquire or make.
std::atomic<int>& swapChainLines()
{
    static std::atomic<int> lines{0};
    return lines;
}

void keepSwapChainLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QVulkanWindow:")))
        ++swapChainLines();
    else
        keepRuntimeWarnings(type, context, message);
}

QJsonObject globeState(std::uint64_t globe)
{
    std::uint32_t required = 0;
    EXPECT_EQ(VantrelGlobe_GetState(globe, nullptr, 0, &required), -4);
    std::vector<char> buffer(required);
    EXPECT_EQ(VantrelGlobe_GetState(globe, buffer.data(), required, &required), 0);
    return QJsonDocument::fromJson(QByteArray(buffer.data())).object();
}

// A globe inside a native window of another X connection that goes away
// loses its surface: no swap chain can be made any more. That is a frame
// error in the state and an "error" event, one warning with a count, and the
// window stops asking Qt for frames, so Qt's own lines stay few.
TEST_F(GlobeHost, ALostSurfaceIsAFrameErrorAndStopsTheFrameRequests)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    const VantrelGlobeOptions quiet = quietOptions();
    std::uint64_t embedded = 0;
    ASSERT_EQ(VantrelGlobe_Create(parent, &quiet, nullptr, &embedded), 0) << lastError();
    ASSERT_EQ(VantrelGlobe_Resize(embedded, 160, 120), 0);
    ASSERT_EQ(VantrelGlobe_SetVisible(embedded, 1), 0);
    while (globeState(embedded).value(QStringLiteral("frameCount")).toString().toULongLong() < 1)
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
    drain(embedded);

    runtimeWarnings().clear();
    swapChainLines() = 0;
    struct Handler {
        QtMessageHandler previous = qInstallMessageHandler(keepSwapChainLines);
        ~Handler() { qInstallMessageHandler(previous); }
    } handler;
    // The parent's connection closes, and its windows with it.
    XCloseDisplay(display);

    const QString lost = QStringLiteral("Window surface cannot present: no swap chain image can be acquired or made.");
    std::vector<Event> events;
    QJsonObject state;
    Watchdog watchdog("A globe whose surface was lost never reported a frame error");
    while (state.value(QStringLiteral("errors")).toObject().value(QStringLiteral("frame")).toString().isEmpty()) {
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        for (const Event& e : drain(embedded))
            events.push_back(e);
        state = globeState(embedded);
    }
    // Further pumping, as a host's loop would run for a while: Qt was asked
    // for a frame hundreds of times a second before; now only by paced retries.
    QElapsedTimer pumped;
    pumped.start();
    while (pumped.elapsed() < 4000) {
        ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        for (const Event& e : drain(embedded))
            events.push_back(e);
        QThread::msleep(2);
    }
    state = globeState(embedded);
    EXPECT_EQ(state.value(QStringLiteral("errors")).toObject().value(QStringLiteral("frame")).toString(), lost);
    EXPECT_FALSE(state.value(QStringLiteral("renderValid")).toBool());
    EXPECT_LT(swapChainLines().load(), 50);
    int errors = 0;
    for (const Event& e : events) {
        if (e.type == "error") {
            ++errors;
            EXPECT_EQ(e.data.value(QStringLiteral("message")).toString(), lost);
        }
    }
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(VantrelGlobe_Destroy(embedded), 0);
    // Written once, and its count of failed retries when the globe goes.
    ASSERT_FALSE(runtimeWarnings().isEmpty());
    EXPECT_EQ(runtimeWarnings().first(), QStringLiteral("[FRAME] ") + lost);
    for (const QString& line : runtimeWarnings().mid(1))
        EXPECT_TRUE(line.startsWith(QStringLiteral("[FRAME] ") + lost + QStringLiteral(" (repeated "))) << line.toStdString();
    EXPECT_LE(runtimeWarnings().size(), 2);
}

TEST_F(GlobeHost, ThreeCameraMovesCoalesce)
{
    drain(handle);
    const Event before = [&] {
        window().setTileSource(2, false); // a marker event to learn the current sequence
        return poll(handle);
    }();
    ASSERT_EQ(before.type, "optionsChanged");
    const long long base = std::stoll(before.sequence);
    for (double lon : {10.0, 20.0, 30.0}) {
        const VantrelGlobeCamera camera = cameraAt(lon, 0, 3000000);
        ASSERT_EQ(VantrelGlobe_SetCamera(handle, &camera), 0);
    }
    const std::vector<Event> events = drain(handle);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "cameraChanged");
    EXPECT_EQ(events[0].sequence, std::to_string(base + 3));
    EXPECT_NEAR(events[0].data.value(QStringLiteral("longitude")).toDouble(), 30.0, 1e-9);
}

TEST_F(GlobeHost, OneSyncStepOrdersCameraBeforeOptions)
{
    drain(handle);
    window().setTileSource(3, false);
    window().setCamera(Vantrel3D::GlobeRuntime::SurfaceCamera{{std::cos(0.1), std::sin(0.1), 0.0}, 2.0});
    const std::vector<Event> events = drain(handle);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, "cameraChanged");
    EXPECT_EQ(events[1].type, "optionsChanged");
    EXPECT_EQ(events[1].data.value(QStringLiteral("basemap")).toInt(), 3);
    EXPECT_TRUE(events[1].data.contains(QStringLiteral("terrainUrl")));
}

TEST_F(GlobeHost, ResetAndNavigate)
{
    const VantrelGlobeCamera home = cameraAt(-60, 20, 5000000);
    ASSERT_EQ(VantrelGlobe_SetHomeCamera(handle, &home), 0);
    drain(handle);
    for (int action : {-1, 9}) {
        EXPECT_EQ(VantrelGlobe_Navigate(handle, action), -1);
        EXPECT_EQ(lastError(), "Invalid navigation action.");
    }
    ASSERT_EQ(VantrelGlobe_ResetCamera(handle), 0);
    const std::vector<Event> events = drain(handle);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "cameraChanged");
    EXPECT_NEAR(events[0].data.value(QStringLiteral("longitude")).toDouble(), -60.0, 1e-9);

    VantrelGlobeCamera before{};
    before.structSize = sizeof before;
    before.abiVersion = 1;
    ASSERT_EQ(VantrelGlobe_GetCamera(handle, &before), 0);
    ASSERT_EQ(VantrelGlobe_Navigate(handle, 1), 0);
    VantrelGlobeCamera after = before;
    ASSERT_EQ(VantrelGlobe_GetCamera(handle, &after), 0);
    EXPECT_LT(after.distanceMetres, before.distanceMetres);
}

TEST_F(GlobeHost, OptionChanges)
{
    drain(handle);
    VantrelGlobeOptions same = options();
    ASSERT_EQ(VantrelGlobe_SetOptions(handle, &same), 0) << lastError();
    EXPECT_TRUE(drain(handle).empty());

    VantrelGlobeOptions changed = same;
    changed.basemap = 1;
    ASSERT_EQ(VantrelGlobe_SetOptions(handle, &changed), 0);
    const std::vector<Event> events = drain(handle);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "optionsChanged");

    VantrelGlobeOptions network = changed;
    network.networkEnabled = 1;
    network.basemap = 4;
    network.sunlightEnabled = 1;
    EXPECT_EQ(VantrelGlobe_SetOptions(handle, &network), -5);
    EXPECT_EQ(lastError(), "Network policy is fixed at Create.");
    EXPECT_EQ(options().basemap, 1);
    EXPECT_EQ(options().sunlightEnabled, 0);

    VantrelGlobeOptions bad = changed;
    bad.terrainMaxZoom = 17;
    EXPECT_EQ(VantrelGlobe_SetOptions(handle, &bad), -1);
    EXPECT_EQ(lastError(), "Invalid terrain zoom or exaggeration.");

    VantrelGlobeOptions exaggerated = changed;
    exaggerated.terrainExaggeration = 1.1;
    exaggerated.atmosphereEnabled = 1;
    ASSERT_EQ(VantrelGlobe_SetOptions(handle, &exaggerated), 0);
    EXPECT_EQ(options().terrainExaggeration, double(1.1f));
    EXPECT_EQ(options().atmosphereEnabled, 1);

    ASSERT_EQ(VantrelGlobe_SetBasemap(handle, -1), 0);
    EXPECT_EQ(options().basemap, -1);
    EXPECT_EQ(VantrelGlobe_SetBasemap(handle, 7), -1);
    EXPECT_EQ(lastError(), "Invalid basemap index.");
}

TEST_F(GlobeHost, TerrainUrlRules)
{
    const char* invalid = "Terrain requires a valid UTF-8 HTTP(S) URL.";
    struct Case {
        const char* url;
        const char* message;
    };
    const Case cases[] = {{"ftp://example.org/{z}/{x}/{y}", invalid},
                          {"https:///tiles/{z}", invalid},
                          {"\xFF\xFE", invalid},
                          {"", "Missing terrain URL."},
                          {nullptr, "Missing terrain URL."}};
    for (const Case& c : cases) {
        EXPECT_EQ(VantrelGlobe_ConfigureTerrain(handle, c.url, 10, 1.0, 0), -1);
        EXPECT_EQ(lastError(), c.message);
    }
    // A URL is bounded at 8 KiB, far below the 1 MiB of other text.
    const std::string prefix = "https://127.0.0.1/";
    const struct {
        std::size_t bytes;
        int status;
        const char* message;
    } sizes[] = {
        {8192, 0, ""},
        {8193, -1, "Terrain URL exceeds 8 KiB."},
        {1048576, -1, "Terrain URL exceeds 8 KiB."},
        {1048577, -1, "Terrain URL exceeds 8 KiB."},
        {16u << 20, -1, "Terrain URL exceeds 8 KiB."},
    };
    for (const auto& c : sizes) {
        const std::string url = prefix + std::string(c.bytes - prefix.size(), 'a');
        EXPECT_EQ(VantrelGlobe_ConfigureTerrain(handle, url.c_str(), 10, 1.0, 0), c.status) << c.bytes;
        EXPECT_EQ(lastError(), c.message) << c.bytes;
        if (c.status == 0)
            EXPECT_EQ(window().terrainUrl().size(), qsizetype(c.bytes));
        else
            EXPECT_EQ(window().terrainUrl().size(), qsizetype(8192)) << "a refused URL changes nothing";
    }
    EXPECT_EQ(VantrelGlobe_ConfigureTerrain(handle, "https://127.0.0.1/t", 17, 1.0, 0), -1);
    EXPECT_EQ(lastError(), "Invalid terrain zoom or exaggeration.");
    EXPECT_EQ(VantrelGlobe_ConfigureTerrain(handle, "https://127.0.0.1/t", 10, 1.0, 2), -1);
    EXPECT_EQ(lastError(), "Boolean must be 0 or 1.");

    drain(handle);
    ASSERT_EQ(VantrelGlobe_ConfigureTerrain(handle, "http://127.0.0.1:9/{z}/{x}/{y}.png", 9, 2.0, 0), 0);
    EXPECT_EQ(window().terrainUrl(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    EXPECT_EQ(options().terrainMaxZoom, 9);
    const std::vector<Event> events = drain(handle);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].type, "optionsChanged");
}

TEST_F(GlobeHost, DemStyleRules)
{
    EXPECT_EQ(VantrelGlobe_SetDemStyle(handle, 1, 0, 0), -1);
    EXPECT_EQ(lastError(), "Invalid DEM color range.");
    EXPECT_EQ(VantrelGlobe_SetDemStyle(handle, 1, -100001, 0), -1);
    EXPECT_EQ(VantrelGlobe_SetDemStyle(handle, 1, 0, std::nan("")), -1);
    EXPECT_EQ(VantrelGlobe_SetDemStyle(handle, 2, 0, 1), -1);
    EXPECT_EQ(lastError(), "Boolean must be 0 or 1.");
    EXPECT_EQ(VantrelGlobe_SetDemStyle(handle, 1, -100000, 100000), 0);
}

TEST_F(GlobeHost, PollBufferConventions)
{
    drain(handle);
    std::uint32_t required = 9;
    char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(VantrelGlobe_PollEvent(handle, buffer, sizeof buffer, &required), 1);
    EXPECT_EQ(required, 0u);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_EQ(VantrelGlobe_PollEvent(handle, buffer, sizeof buffer, nullptr), -1);
    EXPECT_EQ(lastError(), "Invalid event output buffer.");
    EXPECT_EQ(VantrelGlobe_PollEvent(handle, nullptr, 16, &required), -1);

    // 300 close requests: the first poll reports the 44 dropped ones.
    for (int i = 0; i < 300; ++i) {
        QCloseEvent close;
        QCoreApplication::sendEvent(&window(), &close);
    }
    const Event report = poll(handle);
    EXPECT_EQ(report.type, "overflow");
    EXPECT_EQ(report.data.value(QStringLiteral("dropped")).toString(), QStringLiteral("44"));
    const Event first = poll(handle);
    EXPECT_EQ(std::stoll(first.sequence), std::stoll(report.sequence) + 1);
    EXPECT_EQ(drain(handle).size(), 255u);

    QCloseEvent close;
    QCoreApplication::sendEvent(&window(), &close);
    EXPECT_EQ(VantrelGlobe_PollEvent(handle, nullptr, 0, &required), -4);
    EXPECT_EQ(lastError(), "");
    std::vector<char> tooSmall(required - 1);
    std::uint32_t again = 0;
    EXPECT_EQ(VantrelGlobe_PollEvent(handle, tooSmall.data(), required - 1, &again), -4);
    EXPECT_EQ(again, required);
    EXPECT_EQ(poll(handle).type, "closeRequested");
}

std::size_t threadCount()
{
    return std::size_t(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Destroy gives the window's device back whatever the globe was doing: its
// renderer releases what it made on it, so globes opened and closed one
// after another keep neither devices nor the driver's threads.
TEST(GlobeHostTearDown, DestroyReleasesTheDeviceOfEachGlobe)
{
    using Vantrel3D::GlobeRuntime::VulkanRuntimeRenderer;
    ASSERT_EQ(VantrelGlobe_Initialize(), 0);
    const VantrelGlobeOptions quiet = quietOptions();
    enum class Before { NeverShown, ShownNotExposed, Drawing, DrawingWithAJob };
    const struct {
        const char* name;
        Before before;
        int devicesMade;
    } cases[] = {
        {"never shown", Before::NeverShown, 0},
        {"shown, destroyed before its first frame", Before::ShownNotExposed, 0},
        {"drawing", Before::Drawing, 1},
        {"drawing with a job blocked in a read", Before::DrawingWithAJob, 1},
    };
    const int before = VulkanRuntimeRenderer::withDeviceResourcesForTesting();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t globe = 0;
        ASSERT_EQ(VantrelGlobe_Create(0, &quiet, nullptr, &globe), 0) << lastError();
        if (c.before != Before::NeverShown)
            ASSERT_EQ(VantrelGlobe_SetVisible(globe, 1), 0);
        if (c.before == Before::Drawing || c.before == Before::DrawingWithAJob) {
            while (globeState(globe).value(QStringLiteral("frameCount")).toString().toULongLong() < 1)
                ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        }
        std::unique_ptr<BlockedRead> read;
        if (c.before == Before::DrawingWithAJob) {
            read = std::make_unique<BlockedRead>();
            loadVector(globe, QStringLiteral("stuck"), read->geoJson(QStringLiteral("stuck")));
            while (!read->blocked())
                ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        }
        EXPECT_EQ(VulkanRuntimeRenderer::withDeviceResourcesForTesting(), before + c.devicesMade);
        ASSERT_EQ(VantrelGlobe_Destroy(globe), 0) << lastError();
        EXPECT_EQ(VulkanRuntimeRenderer::withDeviceResourcesForTesting(), before);
    }

    // Each device of lavapipe runs threads of its own.
    std::size_t afterFirst = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        std::uint64_t globe = 0;
        ASSERT_EQ(VantrelGlobe_Create(0, &quiet, nullptr, &globe), 0) << lastError();
        ASSERT_EQ(VantrelGlobe_SetVisible(globe, 1), 0);
        while (globeState(globe).value(QStringLiteral("frameCount")).toString().toULongLong() < 1)
            ASSERT_EQ(VantrelGlobe_ProcessEvents(), 0) << lastError();
        ASSERT_EQ(VantrelGlobe_Destroy(globe), 0) << lastError();
        if (cycle == 0)
            afterFirst = threadCount();
    }
    EXPECT_LE(threadCount(), afterFirst + 2);
}

TEST(GlobeHostThreads, OtherThreadGetsItsOwnError)
{
    ASSERT_EQ(VantrelGlobe_Initialize(), 0);
    EXPECT_EQ(VantrelGlobe_Destroy(0), -2);
    int status = 0;
    std::string message;
    int version = 0;
    QThread* thread = QThread::create([&] {
        version = VantrelGlobe_GetApiVersion();
        status = VantrelGlobe_Resize(1, 10, 10);
        message = lastError();
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(version, 1);
    EXPECT_EQ(status, -3);
    EXPECT_EQ(message, "Globe requires the creating GUI thread.");
    EXPECT_EQ(lastError(), "Invalid or destroyed Globe handle.");
    EXPECT_EQ(lastError(), "Invalid or destroyed Globe handle.");
}

} // namespace
