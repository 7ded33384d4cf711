#include "core/foundation/logging/Logger.h"

#include "LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Core::Common::Testing {
namespace {

LogEntry entry(const char* channel, LogLevel level, const char* event = "probe")
{
    LogEntry e;
    e.channel = QString::fromUtf8(channel);
    e.event = QString::fromUtf8(event);
    e.level = level;
    return e;
}

TEST_F(LoggerTest, InitialStateWritesOnlyWarningsAndErrors)
{
    EXPECT_EQ(Logger::mode(), LoggingMode::None);
    EXPECT_FALSE(Logger::isVerbose());
    EXPECT_EQ(Logger::minimumLevel(), LogLevel::Trace);

    Logger::write(entry("viewer.render", LogLevel::Trace));
    Logger::write(entry("viewer.render", LogLevel::Debug));
    Logger::write(entry("viewer.render", LogLevel::Info));
    EXPECT_FALSE(QFile::exists(logFile()));

    Logger::write(entry("viewer.render", LogLevel::Warning, "w"));
    Logger::write(entry("viewer.render", LogLevel::Error, "e"));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].level, QStringLiteral("warning"));
    EXPECT_EQ(written[0].event, QStringLiteral("w"));
    EXPECT_EQ(written[0].elapsedMs, -1);
    EXPECT_EQ(written[1].level, QStringLiteral("error"));
    EXPECT_EQ(written[1].sequence, written[0].sequence + 1);
}

TEST_F(LoggerTest, LineHasHeaderAndNineColumns)
{
    LogEntry e;
    e.channel = QStringLiteral("viewer.render.metrics");
    e.event = QStringLiteral("metrics");
    e.level = LogLevel::Warning;
    e.elapsedMs = 42;
    e.fields = fields({{"mode", "full"}, {"total_ms", "42"}});
    Logger::write(e);

    const QByteArray content = readAll(logFile());
    ASSERT_TRUE(content.startsWith(kLogHeader));
    EXPECT_FALSE(content.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(content.count('\n'), 2);
    EXPECT_FALSE(content.contains('\r'));

    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    const LogRow& row = written[0];
    static const QRegularExpression isoMs(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
    EXPECT_TRUE(isoMs.match(row.timestamp).hasMatch()) << row.timestamp.toStdString();
    EXPECT_GE(row.sequence, 1u);
    EXPECT_EQ(row.level, QStringLiteral("warning"));
    EXPECT_EQ(row.category, QStringLiteral("viewer"));
    EXPECT_EQ(row.channel, QStringLiteral("viewer.render.metrics"));
    EXPECT_EQ(row.event, QStringLiteral("metrics"));
    const auto threadId = static_cast<quint64>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    EXPECT_EQ(row.threadId, QString::number(threadId, 16));
    EXPECT_EQ(row.elapsedMs, 42);
    EXPECT_EQ(row.fields, QStringLiteral("mode=full;total_ms=42"));
}

// Write rule: mode x channel setting x minimum level, one column per entry level.
TEST_F(LoggerTest, WriteRuleTruthTable)
{
    enum class Setting { Unset, On, Off };
    const LoggingMode otherMode = static_cast<LoggingMode>(2);
    const LogLevel levels[] = {LogLevel::Trace,   LogLevel::Debug, LogLevel::Info,
                               LogLevel::Warning, LogLevel::Error, static_cast<LogLevel>(7),
                               static_cast<LogLevel>(-1)};
    struct Row {
        LoggingMode mode;
        Setting setting;
        LogLevel minimum;
        const char* written; // levels Trace Debug Info Warning Error 7 -1
    };
    const Row table[] = {
        {LoggingMode::None, Setting::Unset, LogLevel::Trace, "0001110"},
        {LoggingMode::None, Setting::Unset, LogLevel::Info, "0001110"},
        {LoggingMode::None, Setting::Unset, LogLevel::Warning, "0001110"},
        {LoggingMode::None, Setting::Unset, LogLevel::Error, "0000110"},
        {LoggingMode::None, Setting::On, LogLevel::Trace, "0001110"},
        {LoggingMode::None, Setting::On, LogLevel::Info, "0001110"},
        {LoggingMode::None, Setting::On, LogLevel::Warning, "0001110"},
        {LoggingMode::None, Setting::On, LogLevel::Error, "0000110"},
        {LoggingMode::None, Setting::Off, LogLevel::Trace, "0001110"},
        {LoggingMode::None, Setting::Off, LogLevel::Info, "0001110"},
        {LoggingMode::None, Setting::Off, LogLevel::Warning, "0001110"},
        {LoggingMode::None, Setting::Off, LogLevel::Error, "0000110"},
        {LoggingMode::Verbose, Setting::Unset, LogLevel::Trace, "1111110"},
        {LoggingMode::Verbose, Setting::Unset, LogLevel::Info, "0011110"},
        {LoggingMode::Verbose, Setting::Unset, LogLevel::Warning, "0001110"},
        {LoggingMode::Verbose, Setting::Unset, LogLevel::Error, "0000110"},
        {LoggingMode::Verbose, Setting::On, LogLevel::Trace, "1111110"},
        {LoggingMode::Verbose, Setting::On, LogLevel::Info, "0011110"},
        {LoggingMode::Verbose, Setting::On, LogLevel::Warning, "0001110"},
        {LoggingMode::Verbose, Setting::On, LogLevel::Error, "0000110"},
        {LoggingMode::Verbose, Setting::Off, LogLevel::Trace, "0001110"},
        {LoggingMode::Verbose, Setting::Off, LogLevel::Info, "0001110"},
        {LoggingMode::Verbose, Setting::Off, LogLevel::Warning, "0001110"},
        {LoggingMode::Verbose, Setting::Off, LogLevel::Error, "0000110"},
        {otherMode, Setting::Unset, LogLevel::Trace, "0001110"},
        {otherMode, Setting::Unset, LogLevel::Info, "0001110"},
        {otherMode, Setting::Unset, LogLevel::Warning, "0001110"},
        {otherMode, Setting::Unset, LogLevel::Error, "0000110"},
        {otherMode, Setting::On, LogLevel::Trace, "0001110"},
        {otherMode, Setting::On, LogLevel::Info, "0001110"},
        {otherMode, Setting::On, LogLevel::Warning, "0001110"},
        {otherMode, Setting::On, LogLevel::Error, "0000110"},
        {otherMode, Setting::Off, LogLevel::Trace, "0001110"},
        {otherMode, Setting::Off, LogLevel::Info, "0001110"},
        {otherMode, Setting::Off, LogLevel::Warning, "0001110"},
        {otherMode, Setting::Off, LogLevel::Error, "0000110"},
    };
    const QString channel = QStringLiteral("viewer.render.metrics");
    int index = 0;
    for (const Row& row : table) {
        resetLogger();
        const QString path = tempPath(QStringLiteral("rule_%1.tsv").arg(index++));
        Logger::setLogPath(path);
        if (row.setting != Setting::Unset)
            Logger::setEnabled(channel, row.setting == Setting::On);
        Logger::setMode(row.mode);
        Logger::setMinimumLevel(row.minimum);
        for (int i = 0; i < 7; ++i) {
            LogEntry e;
            e.channel = channel;
            e.event = QString::number(i);
            e.level = levels[i];
            Logger::write(e);
        }
        QByteArray observed("0000000");
        for (const LogRow& written : readRows(path))
            observed[written.event.toInt()] = '1';
        EXPECT_EQ(observed, QByteArray(row.written))
            << "mode " << static_cast<int>(row.mode) << ", setting " << static_cast<int>(row.setting)
            << ", minimum " << static_cast<int>(row.minimum);
    }
}

TEST_F(LoggerTest, OtherModeValuesAreStoredButNotVerbose)
{
    Logger::setMode(static_cast<LoggingMode>(2));
    EXPECT_EQ(static_cast<int>(Logger::mode()), 2);
    EXPECT_FALSE(Logger::isVerbose());
    EXPECT_FALSE(Logger::isEnabled(QStringLiteral("any")));
    Logger::setMode(LoggingMode::Verbose);
    EXPECT_TRUE(Logger::isVerbose());
}

TEST_F(LoggerTest, ChannelLookupTriesExactKeyThenPatternsThenStar)
{
    struct Case {
        std::vector<std::pair<const char*, bool>> settings;
        const char* channel;
        bool enabled;
    };
    const Case cases[] = {
        {{}, "viewer.render.metrics", true},
        {{{"viewer.render", false}}, "viewer.render", false},
        {{{"viewer.render", false}}, "viewer.render.metrics", true},
        {{{"viewer.*", false}}, "viewer.render.metrics", false},
        {{{"viewer.*", false}}, "viewer", true},
        {{{"viewer.*", false}, {"viewer.render.*", true}}, "viewer.render.metrics", true},
        {{{"viewer.*", true}, {"viewer.render.metrics", false}}, "viewer.render.metrics", false},
        {{{"*", false}}, "anything", false},
        {{{"*", false}, {"csv.load", true}}, "csv.load", true},
        {{{"*", false}, {"csv.load", true}}, "csv.load.detail", false},
        {{{"*", false}, {"csv.*", true}}, "csv.load.detail", true},
        {{{"Viewer.*", false}}, "viewer.render", true},
        {{{".*", false}}, ".hidden", true},
        {{{"general", false}}, "", true},
        {{{"*", false}}, "  ", false},
        {{{"csv.load", false}}, "  csv.load  ", false},
    };
    for (const Case& c : cases) {
        resetLogger();
        for (const auto& [key, on] : c.settings)
            Logger::setEnabled(QString::fromUtf8(key), on);
        Logger::setMode(LoggingMode::Verbose);
        EXPECT_EQ(Logger::isEnabled(QString::fromUtf8(c.channel)), c.enabled) << c.channel;
        Logger::setMode(LoggingMode::None);
        EXPECT_FALSE(Logger::isEnabled(QString::fromUtf8(c.channel))) << c.channel;
    }
}

TEST_F(LoggerTest, EnablingAChannelTurnsOnVerboseMode)
{
    Logger::setEnabled(QStringLiteral("viewer.render"), true);
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose);
    // Written because nothing is set for the sub-channel, not because of "viewer.render".
    Logger::write(entry("viewer.render.metrics", LogLevel::Info));
    EXPECT_EQ(rows().size(), 1);

    Logger::setEnabled(QStringLiteral("viewer.*"), false);
    Logger::write(entry("viewer.render.metrics", LogLevel::Info));
    Logger::write(entry("viewer", LogLevel::Info, "kept"));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1].event, QStringLiteral("kept"));
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose) << "disabling an ordinary channel keeps the mode";
}

TEST_F(LoggerTest, DisablingStarThenEnablingOneChannel)
{
    Logger::setMode(LoggingMode::Verbose);
    Logger::setEnabled(QStringLiteral("*"), false);
    EXPECT_EQ(Logger::mode(), LoggingMode::None);
    EXPECT_EQ(Logger::disabledChannels(), QList<QString>{QStringLiteral("*")});

    Logger::setEnabled(QStringLiteral("csv.load"), true);
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose);
    Logger::write(entry("csv.load", LogLevel::Debug, "csv"));
    Logger::write(entry("shp.load", LogLevel::Debug, "dropped"));
    Logger::write(entry("", LogLevel::Debug, "dropped"));
    Logger::write(entry("shp.load", LogLevel::Warning, "warned"));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].event, QStringLiteral("csv"));
    EXPECT_EQ(written[1].event, QStringLiteral("warned"));

    Logger::setEnabled(QStringLiteral("*"), true);
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose);
    EXPECT_TRUE(Logger::disabledChannels().isEmpty());
}

TEST_F(LoggerTest, GeneralSwitchesOnlyTheMode)
{
    Logger::setMode(LoggingMode::Verbose);
    Logger::setEnabled(QStringLiteral("general"), false);
    EXPECT_EQ(Logger::mode(), LoggingMode::None);
    EXPECT_TRUE(Logger::disabledChannels().isEmpty());
    Logger::setEnabled(QStringLiteral("  "), true);
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose);
    EXPECT_TRUE(Logger::disabledChannels().isEmpty());
    Logger::setEnabled(QStringLiteral("csv.load"), false);
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose);
}

TEST_F(LoggerTest, DisabledChannelsAreSortedCaseSensitively)
{
    for (const char* key : {"b", "B", "a.*", " a ", "on"})
        Logger::setEnabled(QString::fromUtf8(key), false);
    Logger::setEnabled(QStringLiteral("on"), true);
    EXPECT_EQ(Logger::disabledChannels(), strings({"B", "a", "a.*", "b"}));
}

TEST_F(LoggerTest, ResetChannelConfigurationKeepsModePathAndContext)
{
    Logger::setEnabled(QStringLiteral("viewer.*"), false);
    Logger::setEnabled(QStringLiteral("csv.load"), true);
    Logger::setMinimumLevel(LogLevel::Error);
    Logger::setContextField(QStringLiteral("run"), QStringLiteral("1"));
    Logger::resetChannelConfiguration();
    EXPECT_EQ(Logger::mode(), LoggingMode::Verbose);
    EXPECT_EQ(Logger::minimumLevel(), LogLevel::Trace);
    EXPECT_TRUE(Logger::disabledChannels().isEmpty());
    EXPECT_TRUE(Logger::isEnabled(QStringLiteral("viewer.render")));
    EXPECT_EQ(Logger::logPath(), logFile());
    EXPECT_EQ(Logger::contextFields().size(), 1);
}

TEST_F(LoggerTest, ChannelNormalisationAndCategory)
{
    struct Case {
        const char* channel;
        const char* category;
        const char* written;
    };
    const Case cases[] = {
        {"", "general", "general"},
        {"   ", "general", "general"},
        {"viewer.render.metrics", "viewer", "viewer.render.metrics"},
        {".hidden.x", ".hidden.x", ".hidden.x"},
        {" csv.load ", "csv", "csv.load"},
        {"single", "single", "single"},
        {"a\tb.c\nd", "a b", "a b.c d"},
    };
    for (const Case& c : cases)
        Logger::write(entry(c.channel, LogLevel::Warning));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(written[i].category, QString::fromUtf8(cases[i].category)) << cases[i].channel;
        EXPECT_EQ(written[i].channel, QString::fromUtf8(cases[i].written)) << cases[i].channel;
    }
}

TEST_F(LoggerTest, EventNameIsTrimmedOrDerivedFromFields)
{
    struct Case {
        const char* channel;
        const char* event;
        QList<LogField> fields;
        const char* expected;
    };
    const Case cases[] = {
        {"a.b", "  named  ", fields({{"event", "x"}}), "named"},
        {"viewer.render.step", "", fields({{"step", "job.commit"}}), "job.commit"},
        {"a.b", " ", fields({{"EVENT", "e"}, {"step", "s"}}), "e"},
        {"a.b", "", fields({{"event", ""}, {"step", "s"}}), "s"},
        {"a.b", "", fields({{"action", "act"}, {"Step", "s"}}), "s"},
        {"a.b", "", fields({{"action", " spaced "}}), " spaced "},
        {"a.b", "", fields({{"event", "tab\tbed"}}), "tab bed"},
        {"viewer.render.metrics", "", {}, "metrics"},
        {"trailing.", "", {}, "trailing."},
        {".hidden", "", {}, "hidden"},
        {"", "", {}, "general"},
    };
    for (const Case& c : cases) {
        LogEntry e = entry(c.channel, LogLevel::Error, c.event);
        e.fields = c.fields;
        Logger::write(e);
    }
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i].event, QString::fromUtf8(cases[i].expected)) << "case " << i;
}

TEST_F(LoggerTest, ElapsedIsTakenOrDerivedFromEntryFields)
{
    struct Case {
        qint64 elapsedMs;
        QList<LogField> fields;
        qint64 expected;
    };
    const Case cases[] = {
        {5, fields({{"elapsed_ms", "9"}}), 5},
        {0, {}, 0},
        {-1, {}, -1},
        {-1, fields({{"elapsed_ms", "abc"}, {"total_ms", "12"}}), 12},
        {-1, fields({{"ELAPSED_MS", "-4"}, {"total_ms", "12"}}), -4},
        {-1, fields({{"elapsed", "4"}, {"duration_ms", "3"}}), 3},
        {-1, fields({{"elapsed", "8"}}), 8},
        {-1, fields({{"total_ms", "1.5"}}), -1},
        {-9, fields({{"total_ms", "3"}}), 3},
    };
    // Context fields never supply a duration.
    Logger::setContextField(QStringLiteral("elapsed_ms"), QStringLiteral("77"));
    for (const Case& c : cases) {
        LogEntry e = entry("a.b", LogLevel::Warning);
        e.elapsedMs = c.elapsedMs;
        e.fields = c.fields;
        Logger::write(e);
    }
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i].elapsedMs, cases[i].expected) << "case " << i;
}

TEST_F(LoggerTest, LevelTextAndTsvSafe)
{
    const std::pair<int, const char*> texts[] = {{0, "trace"}, {1, "debug"}, {2, "info"},  {3, "warning"},
                                                 {4, "error"}, {7, "info"},  {-1, "info"}};
    for (const auto& [level, text] : texts)
        EXPECT_EQ(Logger::logLevelText(static_cast<LogLevel>(level)), QString::fromUtf8(text)) << level;

    EXPECT_EQ(Logger::tsvSafe(QStringLiteral("a\tb\r\nc;d=e")), QStringLiteral("a b  c;d=e"));

    // Level 7 passes the warning gate and is written as "info".
    Logger::write(entry("a.b", static_cast<LogLevel>(7)));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].level, QStringLiteral("info"));
}

TEST_F(LoggerTest, ContextFieldsAreTrimmedAndReplacedCaseInsensitively)
{
    Logger::setContextField(QStringLiteral("  run "), QStringLiteral("1"));
    Logger::setContextField(QStringLiteral("RUN"), QStringLiteral(" 2 "));
    Logger::setContextField(QStringLiteral("   "), QStringLiteral("ignored"));
    Logger::setContextField(QStringLiteral("host"), QString());
    QList<LogField> context = Logger::contextFields();
    ASSERT_EQ(context.size(), 2);
    EXPECT_EQ(context[0].key, QStringLiteral("run"));
    EXPECT_EQ(context[0].value, QStringLiteral(" 2 "));
    EXPECT_EQ(context[1].key, QStringLiteral("host"));

    Logger::setContextFields(fields({{" a ", "1"}, {"", "x"}, {"a", "2"}, {"b", " v "}}));
    context = Logger::contextFields();
    ASSERT_EQ(context.size(), 3);
    EXPECT_EQ(context[0].key, QStringLiteral("a"));
    EXPECT_EQ(context[1].value, QStringLiteral("2"));
    EXPECT_EQ(context[2].value, QStringLiteral(" v "));

    Logger::clearContextFields();
    EXPECT_TRUE(Logger::contextFields().isEmpty());
}

TEST_F(LoggerTest, FieldsColumnPairs)
{
    struct Case {
        QList<LogField> context;
        QList<LogField> entryFields;
        const char* expected;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {fields({{"run", "5"}}), fields({{"RUN", "7"}}), "RUN=7"},
        {fields({{"run", "5"}}), fields({{"run", ""}}), "run=5;run="},
        {fields({{"scenario", "s1"}}), fields({{"k", "v"}}), "scenario=s1;k=v"},
        {{}, fields({{"  ", "x"}, {"k", "a;b"}}), "k=a;b"},
        {{}, fields({{" key ", " value "}}), "key= value "},
        {{}, fields({{"a\tb", "c\nd\re"}}), "a b=c d e"},
        // Text beyond ASCII keeps its bytes; its control characters become spaces too.
        {fields({{"ort", "Zürich\t€"}}), fields({{" clé\t", "ü\nñ\r漢"}}), "ort=Zürich €;clé=ü ñ 漢"},
        {{}, fields({{"a", "1"}, {"a", "2"}, {"x=y", "z"}}), "a=1;a=2;x=y=z"},
        {fields({{"x", "1"}, {"x", "2"}}), fields({{"y", "3"}}), "x=1;x=2;y=3"},
    };
    for (const Case& c : cases) {
        Logger::setContextFields(c.context);
        LogEntry e = entry("a.b", LogLevel::Warning);
        e.fields = c.entryFields;
        Logger::write(e);
    }
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i].fields, QString::fromUtf8(cases[i].expected)) << "case " << i;
}

TEST_F(LoggerTest, DeletedOrEmptiedFileGetsItsHeaderAgain)
{
    Logger::write(entry("a.b", LogLevel::Warning, "first"));
    const quint64 first = rows().value(0).sequence;
    ASSERT_TRUE(QFile::remove(logFile()));

    Logger::write(entry("a.b", LogLevel::Warning, "second"));
    QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].event, QStringLiteral("second"));
    EXPECT_EQ(written[0].sequence, first + 1);

    QFile file(logFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    Logger::write(entry("a.b", LogLevel::Warning, "third"));
    written = rows();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].event, QStringLiteral("third"));
}

TEST_F(LoggerTest, ReaderDeletingOrMovingTheFileMidRunGetsAFreshFileWithHeader)
{
    for (int i = 0; i < 3; ++i)
        Logger::write(entry("a.b", LogLevel::Warning, "kept"));
    ASSERT_EQ(rows().size(), 3);

    // A reader takes the file away; the next line starts a new one with its header.
    const QString moved = tempPath(QStringLiteral("taken.tsv"));
    ASSERT_TRUE(QFile::rename(logFile(), moved));
    Logger::write(entry("a.b", LogLevel::Warning, "after-move"));
    EXPECT_EQ(readRows(moved).size(), 3) << "the moved file is left alone";
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0].event, QStringLiteral("after-move"));

    ASSERT_TRUE(QFile::remove(logFile()));
    Logger::write(entry("a.b", LogLevel::Warning, "after-delete"));
    Logger::write(entry("a.b", LogLevel::Warning, "after-delete"));
    QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1].sequence, written[0].sequence + 1);

    // Another file put in its place is appended to as found, without a header.
    ASSERT_TRUE(QFile::remove(logFile()));
    {
        QFile other(logFile());
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("foreign\n");
    }
    Logger::write(entry("a.b", LogLevel::Warning, "appended"));
    const QByteArray content = readAll(logFile());
    EXPECT_TRUE(content.startsWith("foreign\n"));
    EXPECT_EQ(content.count(kLogHeader), 0);
    EXPECT_EQ(content.count('\n'), 2);
}

// The way the log wrote before it kept its file open: open, append, close per line.
void appendAsOpenAppendClose(const QString& path, const QByteArray& lineWithoutHeader)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text));
    QByteArray bytes;
    if (file.size() == 0)
        bytes += kLogHeader;
    bytes += lineWithoutHeader;
    file.write(bytes);
}

TEST_F(LoggerTest, BytesEqualThoseOfOpeningTheFileForEachLine)
{
    // Each line the log writes is replayed into a reference file by the
    // open-append-close path; both files meet the same deletions, moves and
    // truncations and must stay byte for byte equal.
    const QString reference = tempPath(QStringLiteral("reference.tsv"));
    const auto removeBoth = [&] {
        ASSERT_TRUE(QFile::remove(logFile()));
        ASSERT_TRUE(QFile::remove(reference));
    };
    const auto truncateBoth = [&] {
        for (const QString& path : {logFile(), reference}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
    };
    const auto moveBoth = [&] {
        ASSERT_TRUE(QFile::rename(logFile(), tempPath(QStringLiteral("moved.tsv"))));
        ASSERT_TRUE(QFile::rename(reference, tempPath(QStringLiteral("moved-reference.tsv"))));
    };
    const auto replaceBoth = [&] {
        removeBoth();
        for (const QString& path : {logFile(), reference}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x\n");
        }
    };
    const std::function<void()> steps[] = {{}, truncateBoth, {}, removeBoth, moveBoth, {}, replaceBoth, truncateBoth};

    Logger::setContextField(QStringLiteral("session"), QStringLiteral("eq"));
    int n = 0;
    for (const std::function<void()>& step : steps) {
        if (step)
            step();
        for (int i = 0; i < 3; ++i, ++n) {
            LogEntry e = entry("equal.bytes", LogLevel::Warning, "line");
            e.fields = fields({{"n", "0"}, {"text", "tab\there ünïcode"}});
            e.fields[0].value = QString::number(n);
            Logger::write(e);
            const QByteArray written = readAll(logFile());
            ASSERT_TRUE(written.endsWith('\n'));
            const qsizetype start = written.lastIndexOf('\n', written.size() - 2) + 1;
            QByteArray line = written.mid(start);
            ASSERT_FALSE(line.startsWith("timestamp\t")) << "the header is never the last line";
            appendAsOpenAppendClose(reference, line);
            ASSERT_EQ(written, readAll(reference)) << "after line " << n;
        }
    }
}

TEST_F(LoggerTest, BytesEqualThoseOfOpeningTheFileForEachLineWhateverHappensToThePath)
{
    // The log and a reference file, each in a folder of its own, meet the same
    // changes to the file and to its folder; every line the log writes is
    // replayed into the reference by the open-append-close path.
    const QString logDir = tempPath(QStringLiteral("log"));
    const QString refDir = tempPath(QStringLiteral("ref"));
    ASSERT_TRUE(QDir().mkpath(logDir));
    ASSERT_TRUE(QDir().mkpath(refDir));
    const QString fileName = QStringLiteral("/run.tsv");
    Logger::setLogPath(logDir + fileName);

    QHash<QString, int> holders;
    const auto closeHolders = qScopeGuard([&] {
        for (const int fd : std::as_const(holders))
            ::close(fd);
    });
    int round = 0;
    const auto native = [](const QString& path) { return QFile::encodeName(path); };
    using Step = std::function<void(const QString& dir, const QString& path)>;
    const std::pair<const char*, Step> steps[] = {
        {"first lines", {}},
        {"truncated to nothing", [&](const QString&, const QString& path) {
             ASSERT_EQ(::truncate(native(path).constData(), 0), 0);
         }},
        {"truncated to a part", [&](const QString&, const QString& path) {
             ASSERT_EQ(::truncate(native(path).constData(), 10), 0);
         }},
        {"opened by a reader", [&](const QString&, const QString& path) {
             const int fd = ::open(native(path).constData(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             holders.insert(path, fd);
         }},
        {"truncated by that reader", [&](const QString&, const QString& path) {
             ASSERT_EQ(::ftruncate(holders.value(path, -1), 0), 0);
         }},
        {"replaced by a rename", [&](const QString&, const QString& path) {
             const QString other = path + QStringLiteral(".new");
             QFile file(other);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("y\n");
             file.close();
             ASSERT_EQ(::rename(native(other).constData(), native(path).constData()), 0);
         }},
        {"linked elsewhere and unlinked", [&](const QString&, const QString& path) {
             const QString alias = path + QStringLiteral(".alias");
             ASSERT_EQ(::link(native(path).constData(), native(alias).constData()), 0);
             ASSERT_EQ(::unlink(native(path).constData()), 0);
         }},
        {"mode changed", [&](const QString&, const QString& path) {
             ASSERT_EQ(::chmod(native(path).constData(), 0600), 0);
         }},
        {"folder moved, a new one made", [&](const QString& dir, const QString&) {
             ASSERT_TRUE(QDir().rename(dir, dir + QStringLiteral(".moved%1").arg(round)));
             ASSERT_TRUE(QDir().mkpath(dir));
         }},
        {"folder moved away and back", [&](const QString& dir, const QString&) {
             ASSERT_TRUE(QDir().rename(dir, dir + QStringLiteral(".away")));
             ASSERT_TRUE(QDir().rename(dir + QStringLiteral(".away"), dir));
         }},
        {"deleted and made again, empty", [&](const QString&, const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"deleted", [&](const QString&, const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
    };

    int n = 0;
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        ++round;
        if (step) {
            step(logDir, logDir + fileName);
            step(refDir, refDir + fileName);
            if (HasFatalFailure())
                return;
        }
        for (int i = 0; i < 2; ++i, ++n) {
            LogEntry e = entry("equal.bytes", LogLevel::Warning, "line");
            e.fields = fields({{"n", "0"}});
            e.fields[0].value = QString::number(n);
            const QByteArray before = readAll(logDir + fileName);
            Logger::write(e);
            const QByteArray written = readAll(logDir + fileName);
            ASSERT_TRUE(written.startsWith(before)) << "after line " << n;
            QByteArray line = written.mid(before.size());
            if (line.startsWith(kLogHeader))
                line.remove(0, qstrlen(kLogHeader));
            appendAsOpenAppendClose(refDir + fileName, line);
            ASSERT_EQ(written, readAll(refDir + fileName)) << "after line " << n;
        }
    }

    // What was moved or linked away kept the same bytes on both sides too.
    int compared = 0;
    QDirIterator it(QFileInfo(logDir).absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(logDir))
            continue;
        const QString twin = refDir + path.mid(logDir.size());
        EXPECT_EQ(readAll(path), readAll(twin)) << path.toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 3); // the file now, the moved folder's file and its other name
}

TEST_F(LoggerTest, UnopenableFileDropsTheLineSilently)
{
    Logger::write(entry("a.b", LogLevel::Warning, "before"));
    const QString missing = tempPath(QStringLiteral("no/such/folder/log.tsv"));
    Logger::setLogPath(missing);
    Logger::write(entry("a.b", LogLevel::Error, "lost"));
    EXPECT_FALSE(QFile::exists(missing));
    Logger::setLogPath(QFileInfo(logFile()).absolutePath()); // a folder cannot be opened as the log either
    Logger::write(entry("a.b", LogLevel::Error, "lost"));

    Logger::setLogPath(logFile());
    Logger::write(entry("a.b", LogLevel::Warning, "after"));
    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1].sequence, written[0].sequence + 1) << "dropped lines leave no gap";
}

TEST_F(LoggerTest, LogPathRedirectsEveryChannelAndEmptyRestoresDefault)
{
    const QString other = tempPath(QStringLiteral("other.tsv"));
    Logger::setLogPath(QStringLiteral("csv.load"), other);
    EXPECT_EQ(Logger::logPath(), other);
    Logger::write(entry("viewer.render", LogLevel::Warning));
    EXPECT_EQ(readRows(other).size(), 1);
    EXPECT_FALSE(QFile::exists(logFile()));

    Logger::setLogPath(QString());
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(Logger::logPath(), QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vantrel_log.tsv")));
}

TEST_F(LoggerTest, ConcurrentWritersProduceWholeLinesInSequenceOrder)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1000;
    // The counter is process-wide; a probe line tells where this test starts.
    Logger::write(entry("probe", LogLevel::Warning));
    const quint64 base = rows().value(0).sequence;

    // All writers are alive together, so their thread ids are distinct.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &start] {
            start.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i) {
                Logger::writeEvent(QStringLiteral("stress.threads"), QStringLiteral("tick"), LogLevel::Warning, i,
                                   {{QStringLiteral("thread"), QString::number(t)},
                                    {QStringLiteral("i"), QString::number(i)},
                                    {QStringLiteral("pad"), QString(40, QLatin1Char('x'))}});
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const QList<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1 + kThreads * kPerThread);
    std::vector<int> nextIndex(kThreads, 0);
    QSet<QString> threadIds;
    const QString pad = QString(40, QLatin1Char('x'));
    for (qsizetype n = 1; n < written.size(); ++n) {
        const LogRow& row = written[n];
        ASSERT_EQ(row.sequence, base + static_cast<quint64>(n)) << "line " << n;
        ASSERT_EQ(row.event, QStringLiteral("tick"));
        const QStringList pairs = row.fields.split(QLatin1Char(';'));
        ASSERT_EQ(pairs.size(), 3) << row.fields.toStdString();
        ASSERT_TRUE(pairs[0].startsWith(QStringLiteral("thread=")));
        const int t = pairs[0].mid(7).toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        ASSERT_EQ(pairs[1], QStringLiteral("i=%1").arg(nextIndex[t]));
        ASSERT_EQ(row.elapsedMs, nextIndex[t]);
        ASSERT_EQ(pairs[2], QStringLiteral("pad=") + pad);
        ++nextIndex[t];
        threadIds.insert(row.threadId);
    }
    EXPECT_EQ(written.last().sequence - base, static_cast<quint64>(kThreads * kPerThread));
    EXPECT_EQ(threadIds.size(), kThreads);
}

} // namespace
} // namespace Vantrel::Core::Common::Testing
