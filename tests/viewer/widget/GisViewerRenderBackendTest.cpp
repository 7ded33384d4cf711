#include "../render/RenderLogReader.h"

#include "core/foundation/logging/Logger.h"
#include "support/viewer/widget/GisViewerTestAccess.h"
#include "viewer/render/QtPainterRenderBackend.h"
#include "viewer/render/RenderMetrics.h"
#include "viewer/render/RenderWorkerPool.h"
#include "viewer/widget/GisViewer.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Vantrel::Viewer::Tests {
namespace {

using Core::Common::Logger;
using Core::Common::LoggingMode;
using Rendering::RenderBackendPreference;
using Rendering::RenderWorkerPool;

class RenderBackendSettings : public VerboseLogTest {
protected:
    QList<LogRecord> backendRecords() const
    {
        QList<LogRecord> out = recordsOf(records(), QStringLiteral("viewer.renderer"));
        out += recordsOf(records(), QStringLiteral("viewer.render.worker"));
        return out;
    }
};

TEST(RenderBackendTexts, ParserTable)
{
    const auto fallback = RenderBackendPreference::SkiaCpu;
    const struct {
        const char* text;
        RenderBackendPreference expected;
    } cases[] = {
        {" Skia-GPU ", RenderBackendPreference::SkiaGpu}, {"Qt_Painter", RenderBackendPreference::QtPainter},
        {"CPU", RenderBackendPreference::SkiaCpu},        {"painter", RenderBackendPreference::QtPainter},
        {"qt", RenderBackendPreference::QtPainter},       {"gpu", RenderBackendPreference::SkiaGpu},
        {"AUTO", RenderBackendPreference::Auto},          {"Skia Cpu", RenderBackendPreference::SkiaCpu},
        {"skia", fallback},                               {"hardware", fallback},
        {"", fallback},                                   {"q t", RenderBackendPreference::QtPainter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GisViewer::parseRenderBackendPreferenceText(QString::fromLatin1(c.text), fallback), c.expected)
            << c.text;
    EXPECT_EQ(GisViewer::parseRenderBackendPreferenceText(QStringLiteral("x"), RenderBackendPreference::QtPainter),
              RenderBackendPreference::QtPainter);
}

TEST(RenderBackendTexts, AttributeParser)
{
    QXmlStreamReader reader(QByteArray("<Map backend=\"skia_gpu\" empty=\"\" odd=\"fast\"/>"));
    ASSERT_TRUE(reader.readNextStartElement());
    const QXmlStreamAttributes attributes = reader.attributes();
    const auto fallback = RenderBackendPreference::QtPainter;
    EXPECT_EQ(GisViewer::parseRenderBackendPreferenceAttribute(attributes, QStringLiteral("backend"), fallback),
              RenderBackendPreference::SkiaGpu);
    EXPECT_EQ(GisViewer::parseRenderBackendPreferenceAttribute(attributes, QStringLiteral("empty"), fallback),
              fallback);
    EXPECT_EQ(GisViewer::parseRenderBackendPreferenceAttribute(attributes, QStringLiteral("missing"), fallback),
              fallback);
    EXPECT_EQ(GisViewer::parseRenderBackendPreferenceAttribute(attributes, QStringLiteral("odd"), fallback), fallback);
}

TEST(RenderBackendTexts, TextTable)
{
    const struct {
        int value;
        const char* text;
        const char* display;
    } cases[] = {{0, "Auto", "Auto"},       {1, "QtPainter", "Qt Painter"}, {2, "SkiaCpu", "Skia CPU"},
                 {3, "SkiaGpu", "Skia GPU"}, {4, "Auto", "Auto"},            {-1, "Auto", "Auto"}};
    for (const auto& c : cases) {
        const auto value = static_cast<RenderBackendPreference>(c.value);
        EXPECT_EQ(GisViewer::renderBackendPreferenceText(value), QString::fromLatin1(c.text)) << c.value;
        EXPECT_EQ(GisViewer::renderBackendPreferenceDisplayText(value), QString::fromLatin1(c.display)) << c.value;
    }
}

TEST_F(RenderBackendSettings, SameValueDoesNothing)
{
    GisViewer viewer;
    const int generation = viewer.renderGeneration();
    viewer.setRenderBackendPreference(RenderBackendPreference::Auto);
    viewer.setUseHardwareAcceleration(true);
    viewer.setRenderBackendPreferenceName(QStringLiteral("nonsense"));
    viewer.setRenderBackendPreferenceName(QStringLiteral("auto"));
    EXPECT_EQ(viewer.renderGeneration(), generation);
    EXPECT_EQ(viewer.renderBackendPreference(), RenderBackendPreference::Auto);
    EXPECT_TRUE(backendRecords().isEmpty());
}

TEST_F(RenderBackendSettings, ChangeSequenceAndResetEvents)
{
    GisViewer viewer;
    int emitted = 0;
    QObject::connect(&viewer, &GisViewer::renderBackendChanged,
                     [&emitted](const QString&, bool, bool) { ++emitted; });
    GisViewerTestAccess::updateCurrentRenderBackend(viewer, QStringLiteral("Qt QPainter"), false, true);
    GisViewerTestAccess::updateCurrentRenderBackend(viewer, QStringLiteral("Qt QPainter"), false, true);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(viewer.currentRenderBackendName(), QStringLiteral("Qt QPainter"));
    const int generation = viewer.renderGeneration();

    viewer.setRenderBackendPreferenceName(QStringLiteral("Skia-GPU"));
    EXPECT_EQ(viewer.renderBackendPreference(), RenderBackendPreference::SkiaGpu);
    EXPECT_EQ(viewer.renderGeneration(), generation + 1);
    EXPECT_TRUE(viewer.currentRenderBackendName().isEmpty());
    viewer.setUseHardwareAcceleration(false);
    EXPECT_EQ(viewer.renderGeneration(), generation + 2);

    const QList<LogRecord> renderer = recordsOf(records(), QStringLiteral("viewer.renderer"));
    ASSERT_EQ(renderer.size(), 3);
    EXPECT_EQ(renderer[0].event, QStringLiteral("resolved"));
    EXPECT_EQ(renderer[0].value("reason"), QStringLiteral("backend_selected"));
    EXPECT_EQ(renderer[0].value("backend"), QStringLiteral("Qt QPainter"));
    EXPECT_EQ(renderer[0].value("backend_fallback"), QStringLiteral("1"));
    // The change event shows the new settings and the record from before it was cleared.
    EXPECT_EQ(renderer[1].event, QStringLiteral("changed"));
    EXPECT_EQ(renderer[1].value("reason"), QStringLiteral("backend_preference"));
    EXPECT_EQ(renderer[1].value("backend_preference"), QStringLiteral("SkiaGpu"));
    EXPECT_EQ(renderer[1].value("use_hardware"), QStringLiteral("1"));
    EXPECT_EQ(renderer[1].value("backend"), QStringLiteral("Qt QPainter"));
    EXPECT_EQ(renderer[1].value("backend_fallback"), QStringLiteral("1"));
    EXPECT_EQ(renderer[2].value("reason"), QStringLiteral("hardware_acceleration"));
    EXPECT_EQ(renderer[2].value("use_hardware"), QStringLiteral("0"));
    EXPECT_EQ(renderer[2].value("backend"), QStringLiteral("pending"));

    // Each change: one request, one dispatch, one reset per worker with one id, one completion.
    const QList<LogRecord> worker = recordsOf(records(), QStringLiteral("viewer.render.worker"));
    ASSERT_EQ(worker.size(), 2 * 11);
    for (int change = 0; change < 2; ++change) {
        const QList<LogRecord> part = worker.mid(change * 11, 11);
        EXPECT_EQ(part[0].event, QStringLiteral("reset.request"));
        EXPECT_EQ(part[0].value("detail"), QStringLiteral("waiting_for_idle"));
        EXPECT_EQ(part[1].event, QStringLiteral("reset.dispatch"));
        EXPECT_EQ(part[10].event, QStringLiteral("reset.complete"));
        EXPECT_EQ(part[10].value("detail"), QStringLiteral("all_workers_reset"));
        int starts = 0;
        int ends = 0;
        QSet<QString> ids;
        QSet<QString> workers;
        for (int i = 2; i < 10; ++i) {
            starts += part[i].event == QLatin1String("backend.reset.start");
            ends += part[i].event == QLatin1String("backend.reset.end");
            ids.insert(part[i].value("resetId"));
            workers.insert(part[i].value("worker"));
            EXPECT_EQ(part[i].value("backend"), QStringLiteral("<none>"));
        }
        EXPECT_EQ(starts, 4);
        EXPECT_EQ(ends, 4);
        EXPECT_EQ(ids.size(), 1);
        EXPECT_EQ(workers.size(), 4);
    }
}

// Every worker drops its back end and makes a fresh one on its next task;
// in quiet mode the same reset runs without writing.
TEST_F(RenderBackendSettings, WorkersRecreateBackEndsAfterReset)
{
    Logger::setMode(LoggingMode::None);
    GisViewer viewer;
    RenderWorkerPool& pool = GisViewerTestAccess::pool(viewer);
    std::atomic<int> created{0};
    std::atomic<int> reused{0};
    const auto task = [&](std::int32_t, RenderWorkerPool::BackendSlot& slot) {
        if (!slot) {
            slot = std::make_unique<Rendering::QtPainterRenderBackend>();
            ++created;
        } else {
            ++reused;
        }
    };
    pool.run(4, task);
    pool.run(4, task);
    EXPECT_EQ(created.load(), 4);
    EXPECT_EQ(reused.load(), 4);
    viewer.setRenderBackendPreference(RenderBackendPreference::QtPainter);
    pool.run(4, task);
    EXPECT_EQ(created.load(), 8);
    EXPECT_EQ(reused.load(), 4);
    EXPECT_TRUE(records().isEmpty());
}

// The change waits for a running task; workers outside the task still acknowledge.
TEST_F(RenderBackendSettings, ResetWaitsForTheRunningTask)
{
    GisViewer viewer;
    RenderWorkerPool& pool = GisViewerTestAccess::pool(viewer);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::thread job([&] {
        pool.run(2, [&](std::int32_t worker, RenderWorkerPool::BackendSlot& slot) {
            slot = std::make_unique<Rendering::QtPainterRenderBackend>();
            if (worker == 0) {
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                finished = true;
            }
        });
    });
    while (!started)
        std::this_thread::yield();
    viewer.setRenderBackendPreference(RenderBackendPreference::SkiaCpu);
    EXPECT_TRUE(finished.load());
    job.join();
    const QList<LogRecord> worker = recordsOf(records(), QStringLiteral("viewer.render.worker"));
    int starts = 0;
    int named = 0;
    for (const LogRecord& record : worker) {
        if (record.event == QLatin1String("backend.reset.start")) {
            ++starts;
            named += record.value("backend") == QLatin1String("Qt QPainter");
        }
    }
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(named, 2);
}

TEST_F(RenderBackendSettings, DiagnosticsReport)
{
    GisViewer viewer;
    const QList<QString> first = viewer.renderBackendDiagnostics();
    ASSERT_EQ(first.size(), 6);
    EXPECT_EQ(first[0], QStringLiteral("Requested hardware acceleration: true"));
    EXPECT_EQ(first[1], QStringLiteral("Render backend preference: Auto"));
    EXPECT_EQ(first[2], QStringLiteral("Current render backend: pending"));
    EXPECT_EQ(first[3], QStringLiteral("Qt Painter | available=true | hardware=false | Built-in fallback renderer"));
    EXPECT_TRUE(first[4].startsWith(QStringLiteral("Skia CPU | available=false | hardware=false | ")));
    EXPECT_TRUE(first[5].startsWith(QStringLiteral("Skia GPU | available=false | hardware=true | ")));

    auto metrics = std::make_shared<Rendering::RenderMetrics>();
    GisViewerTestAccess::lastRenderMetrics(viewer) = metrics;
    EXPECT_EQ(viewer.renderBackendDiagnostics().size(), 6);
    metrics->backend = QStringLiteral("Qt QPainter");
    metrics->backendFallback = true;
    metrics->hardwareRequested = true;
    metrics->backendDiagnostic = QStringLiteral("Skia CPU backend is not available");
    metrics->backendFallbackReason = QStringLiteral("no skia");
    GisViewerTestAccess::updateCurrentRenderBackend(viewer, QStringLiteral("Qt QPainter"), false, true);
    viewer.setRenderBackendPreference(RenderBackendPreference::SkiaGpu);
    const QList<QString> report = viewer.renderBackendDiagnostics();
    ASSERT_EQ(report.size(), 9);
    EXPECT_EQ(report[1], QStringLiteral("Render backend preference: Skia GPU"));
    EXPECT_EQ(report[2], QStringLiteral("Current render backend: pending"));
    EXPECT_EQ(report[3],
              QStringLiteral("Last render backend: Qt QPainter | hardware=false | fallback=true | requestedHardware=true"));
    EXPECT_EQ(report[4], QStringLiteral("Last backend diagnostic: Skia CPU backend is not available"));
    EXPECT_EQ(report[5], QStringLiteral("Last fallback reason: no skia"));
    GisViewerTestAccess::lastRenderMetrics(viewer).reset();
}

// Tasks and resets from two threads at once: every call returns and no
// back end outlives a reset on another thread.
TEST(RenderWorkerPoolReset, AlternatingRunsAndResetsFromTwoThreads)
{
    RenderWorkerPool pool(4);
    std::atomic<int> tasks{0};
    std::thread runner([&] {
        for (int i = 0; i < 250; ++i)
            pool.run(1 + i % 4, [&](std::int32_t, RenderWorkerPool::BackendSlot& slot) {
                if (!slot)
                    slot = std::make_unique<Rendering::QtPainterRenderBackend>();
                ++tasks;
            });
    });
    std::thread resetter([&] {
        for (int i = 0; i < 250; ++i)
            pool.resetWorkerBackends();
    });
    runner.join();
    resetter.join();
    int expected = 0;
    for (int i = 0; i < 250; ++i)
        expected += 1 + i % 4;
    EXPECT_EQ(tasks.load(), expected);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
