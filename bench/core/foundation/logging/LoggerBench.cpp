// Cost of the diagnostic log: an entry the write rule rejects, and a line that
// is appended to the file, side by side with the floor every line pays (the
// stat of the path and the write) and spdlog's file sink writing the same
// nine columns.
#include "core/foundation/logging/Logger.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef VANTREL_BENCH_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <string>
#endif

using namespace Vantrel::Core::Common;

namespace {

// Lines appended per admitted-line benchmark; fixed so the files stay small.
constexpr benchmark::IterationCount kLines = 100000;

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

LogEntry metricsEntry(LogLevel level)
{
    LogEntry entry;
    entry.channel = QStringLiteral("viewer.render.metrics");
    entry.event = QStringLiteral("metrics");
    entry.level = level;
    entry.elapsedMs = 42;
    entry.fields = {{QStringLiteral("mode"), QStringLiteral("full")},
                    {QStringLiteral("total_ms"), QStringLiteral("42")},
                    {QStringLiteral("backend"), QStringLiteral("software")},
                    {QStringLiteral("drawn_feature_count"), QStringLiteral("18234")}};
    return entry;
}

void resetLogger(const QString& path)
{
    Logger::setMode(LoggingMode::None);
    Logger::resetChannelConfiguration();
    Logger::clearContextFields();
    Logger::setLogPath(path);
}

void BM_Logger_RejectedEntry(benchmark::State& state)
{
    resetLogger(freshPath("rejected.tsv"));
    const LogEntry entry = metricsEntry(LogLevel::Info);
    for (auto _ : state)
        Logger::write(entry);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Logger_RejectedEntry);

void BM_Logger_AdmittedLine(benchmark::State& state)
{
    const QString path = freshPath("admitted.tsv");
    resetLogger(path);
    const LogEntry entry = metricsEntry(LogLevel::Warning);
    for (auto _ : state)
        Logger::write(entry);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_line"] = static_cast<double>(QFile(path).size()) / static_cast<double>(state.iterations());
    resetLogger(QString());
}
BENCHMARK(BM_Logger_AdmittedLine)->Iterations(kLines);

const QByteArray& admittedLineBytes()
{
    static const QByteArray line =
        "2026-12-14T02:40:00.000\t1\twarning\tviewer\tviewer.render.metrics\tmetrics\t7f00\t42\t"
        "mode=full;total_ms=42;backend=software;drawn_feature_count=18234\n";
    return line;
}

// The floor of an admitted line: the stat of the path and the one write the
// log file makes per line, of the same bytes, on a file held open.
void BM_StatWriteFloor(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(freshPath("floor.tsv"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        state.SkipWithError("cannot open");
        return;
    }
    const QByteArray& line = admittedLineBytes();
    for (auto _ : state) {
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size())
            state.SkipWithError("stat or write failed");
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatWriteFloor)->Iterations(kLines);

// What an admitted line cost when the file was opened, appended and closed per
// line: the same bytes through QFile, the reference the open file is held against.
void BM_OpenAppendClosePerLine(benchmark::State& state)
{
    const QString path = freshPath("reopened.tsv");
    const QByteArray& line = admittedLineBytes();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            state.SkipWithError("cannot open");
        QByteArray bytes;
        if (file.size() == 0)
            bytes += "timestamp\tsequence\tlevel\tcategory\tchannel\tevent\tthread_id\telapsed_ms\tfields\n";
        bytes += line;
        file.write(bytes);
        file.close();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenAppendClosePerLine)->Iterations(kLines);

#ifdef VANTREL_BENCH_HAVE_SPDLOG

// The same columns as the Logger writes: timestamp by the pattern, the rest by the message.
std::shared_ptr<spdlog::logger> makeSpdlog(const char* name, bool flushEachLine)
{
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(freshPath(name).toStdString(), true);
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e\t%v");
    logger->set_level(spdlog::level::warn);
    if (flushEachLine)
        logger->flush_on(spdlog::level::trace);
    return logger;
}

struct SpdlogLine {
    std::atomic<unsigned long long> sequence{0};
    unsigned long long threadId = static_cast<unsigned long long>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    std::string fields = "mode=full;total_ms=42;backend=software;drawn_feature_count=18234";

    void log(spdlog::logger& logger, spdlog::level::level_enum level)
    {
        logger.log(level, "{}\t{}\t{}\t{}\t{}\t{:x}\t{}\t{}", ++sequence, "warning", "viewer", "viewer.render.metrics",
                   "metrics", threadId, 42, fields);
    }
};

void BM_Spdlog_RejectedEntry(benchmark::State& state)
{
    auto logger = makeSpdlog("spdlog_rejected", false);
    SpdlogLine line;
    for (auto _ : state)
        line.log(*logger, spdlog::level::info);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_RejectedEntry);

void spdlogAdmitted(benchmark::State& state, const char* name, bool flushEachLine)
{
    auto logger = makeSpdlog(name, flushEachLine);
    SpdlogLine line;
    for (auto _ : state)
        line.log(*logger, spdlog::level::warn);
    logger->flush();
    state.SetItemsProcessed(state.iterations());
}

void BM_Spdlog_FileSinkLine(benchmark::State& state)
{
    spdlogAdmitted(state, "spdlog_buffered", false);
}
BENCHMARK(BM_Spdlog_FileSinkLine)->Iterations(kLines);

// Flushed per line, so that the line is in the file when the call returns, as with the Logger.
void BM_Spdlog_FileSinkLineFlushed(benchmark::State& state)
{
    spdlogAdmitted(state, "spdlog_flushed", true);
}
BENCHMARK(BM_Spdlog_FileSinkLineFlushed)->Iterations(kLines);

#endif

} // namespace
