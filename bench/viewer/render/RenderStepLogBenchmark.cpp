// Cost of one render step event: with the log quiet (the gate alone) and in
// verbose mode (formatted and appended), side by side with spdlog's file sink
// writing the same line.
#include "core/foundation/logging/Logger.h"
#include "viewer/widget/GisViewer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#ifdef VANTREL_BENCH_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

using Vantrel::Core::Common::Logger;
using Vantrel::Core::Common::LoggingMode;
using Vantrel::Viewer::GisViewer;

namespace {

constexpr benchmark::IterationCount kLines = 100000;

const QString& typicalDetail()
{
    static const QString detail = QStringLiteral(
        "layer=roads;layerIndex=3;tileIndex=12;tileRect=256,512,256,256;records=18234;drawn=17211;skipped=1023;"
        "queryMs=4.125;drawMs=31.500;extent=1.2345678901234567,2.3456789012345678,3.4567890123456789,4.5678901234567891");
    return detail;
}

const QTemporaryDir& benchDir()
{
    static const QTemporaryDir dir;
    return dir;
}

QString freshPath(const char* name)
{
    const QString path = benchDir().filePath(QString::fromUtf8(name));
    QFile::remove(path);
    return path;
}

GisViewer& viewer()
{
    static GisViewer* widget = new GisViewer;
    return *widget;
}

void BM_RenderStepLog_Quiet(benchmark::State& state)
{
    Logger::setLogPath(freshPath("quiet.tsv"));
    Logger::setMode(LoggingMode::None);
    for (auto _ : state)
        viewer().writeRenderStepLog(17, QStringLiteral("layer.draw.end"), 35, typicalDetail());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderStepLog_Quiet);

void BM_RenderStepLog_Verbose(benchmark::State& state)
{
    const QString path = freshPath("verbose.tsv");
    Logger::setLogPath(path);
    Logger::setMode(LoggingMode::Verbose);
    for (auto _ : state)
        viewer().writeRenderStepLog(17, QStringLiteral("layer.draw.end"), 35, typicalDetail());
    Logger::setMode(LoggingMode::None);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_line"] = double(QFile(path).size()) / double(state.iterations());
}
BENCHMARK(BM_RenderStepLog_Verbose)->Iterations(kLines);

// The same record handed to the core log directly: what the writer adds is
// the difference to the verbose benchmark above.
void BM_LoggerWriteTsv_Verbose(benchmark::State& state)
{
    Logger::setLogPath(freshPath("direct.tsv"));
    Logger::setMode(LoggingMode::Verbose);
    const QList<QString> keys = {QStringLiteral("generation"), QStringLiteral("step"), QStringLiteral("elapsed_ms"),
                                 QStringLiteral("detail")};
    const QList<QString> values = {QStringLiteral("17"), QStringLiteral("layer.draw.end"), QStringLiteral("35"),
                                   typicalDetail()};
    for (auto _ : state)
        Logger::writeTsv(QStringLiteral("viewer.render.step"), keys, values);
    Logger::setMode(LoggingMode::None);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerWriteTsv_Verbose)->Iterations(kLines);

#ifdef VANTREL_BENCH_HAVE_SPDLOG

// The line the Logger writes, its fields formatted by spdlog and flushed per
// line so that it is in the file when the call returns, as with the Logger.
void spdlogLines(benchmark::State& state, spdlog::level::level_enum level)
{
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(freshPath("spdlog.tsv").toStdString(), true);
    spdlog::logger logger("render_step", std::move(sink));
    logger.set_pattern("%Y-%m-%dT%H:%M:%S.%e\t%v");
    logger.set_level(spdlog::level::warn);
    logger.flush_on(spdlog::level::trace);
    const std::string detail = typicalDetail().toStdString();
    unsigned long long sequence = 0;
    for (auto _ : state)
        logger.log(level, "{}\t{}\t{}\t{}\t{}\t{:x}\t{}\tgeneration={};step={};elapsed_ms={};{}", ++sequence, "info",
                   "viewer", "viewer.render.step", "layer.draw.end", 1234, 35, 17, "layer.draw.end", 35, detail);
    state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog_RejectedLine(benchmark::State& state)
{
    spdlogLines(state, spdlog::level::info);
}
BENCHMARK(BM_Spdlog_RejectedLine);

void BM_Spdlog_FileSinkLine(benchmark::State& state)
{
    spdlogLines(state, spdlog::level::warn);
}
BENCHMARK(BM_Spdlog_FileSinkLine)->Iterations(kLines);

#endif

} // namespace
