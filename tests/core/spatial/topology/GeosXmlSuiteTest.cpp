// GEOS's and JTS's XML test suites, as Debian ships them in its geos and jts
// source packages (fetched into the build folder by the test's fixture),
// replayed through the topology engine. Every operation the engine takes is
// compared with the file's expected value and with GEOS on the same operands;
// a difference passes only when the checked-in table lists it with the kept
// definition that explains it, and that definition gives the engine's answer.
#include "GeosXmlGeometry.h"
#include "GeosXmlSuiteEvaluator.h"
#include "GeosXmlSuiteReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace TopologyTest {
namespace {

using Status = GeosXmlOutcome::Status;

// The definitions the engine keeps on purpose, by the keys the table uses.
const QMap<QString, QString>& keptDefinitions()
{
    static const QMap<QString, QString> definitions{
        {QStringLiteral("within-same-geometry"), QStringLiteral("Within is false for the same geometry")},
        {QStringLiteral("in-or-on"), QStringLiteral("Within/Contains hold \"in or on\" the other's boundary")},
        {QStringLiteral("tolerance"), QStringLiteral("shapes within the 1e-9 tolerance meet")},
        {QStringLiteral("touch-cross-tests"), QStringLiteral("Touch/Cross by the vertex and segment tests")},
        {QStringLiteral("overlap-by-type"), QStringLiteral("Overlap by shape type")},
        {QStringLiteral("equality-vertex-sequence"), QStringLiteral("Equality as the same vertex sequence")},
        {QStringLiteral("relate-table"), QStringLiteral("Relate from the fixed table with its '*' cells")},
        {QStringLiteral("no-collection"),
         QStringLiteral("no collection type: mixed unions give the hull, several kinds keep the highest")},
        {QStringLiteral("mitred-buffer"), QStringLiteral("polygon buffers have mitred corners")},
        {QStringLiteral("negative-buffer"), QStringLiteral("a negative distance gives an empty buffer")},
    };
    return definitions;
}

const char* const tableFile = VANTREL_TEST_DATA_DIR "/GeosXmlSuiteKnownDifferences.tsv";

QString tableKey(const QString& file, int caseIndex, const QString& operation)
{
    return file + QLatin1Char('\t') + QString::number(caseIndex) + QLatin1Char('\t') + operation;
}

// file, case, operation -> reason; malformed lines go to errors.
QMap<QString, QString> readTable(QStringList& errors)
{
    QMap<QString, QString> table;
    QFile file(QString::fromLatin1(tableFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors << QStringLiteral("cannot read %1").arg(file.fileName());
        return table;
    }
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = text.split(QLatin1Char('\t'));
        if (fields.size() != 4 || !keptDefinitions().contains(fields[3]) || fields[1].toInt() <= 0)
            errors << QStringLiteral("%1:%2: not <file> <case> <operation> <kept definition>").arg(file.fileName()).arg(line);
        else
            table.insert(tableKey(fields[0], fields[1].toInt(), fields[2]), fields[3]);
    }
    return table;
}

// The operation under way, for the hang and crash reports.
char currentOperation[1024] = "";

void reportCrash(int signal)
{
    const char prefix[] = "\ncrash in XML suite operation: ";
    (void)!write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
    (void)!write(STDERR_FILENO, currentOperation, strnlen(currentOperation, sizeof(currentOperation)));
    (void)!write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ends the program with the operation's name when one operation runs longer
// than its bound: a hang fails the test in bounded time.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound)
        : m_bound(bound)
        , m_thread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void started(const QString& operation)
    {
        std::lock_guard lock(m_mutex);
        std::snprintf(currentOperation, sizeof(currentOperation), "%s", operation.toUtf8().constData());
        m_deadline = std::chrono::steady_clock::now() + m_bound;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
            if (!m_done && m_deadline && std::chrono::steady_clock::now() > *m_deadline) {
                std::fprintf(stderr, "\nXML suite operation still running after %lld s: %s\n",
                             static_cast<long long>(m_bound.count()), currentOperation);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::chrono::seconds m_bound;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_done = false;
    std::thread m_thread;
};

struct FolderCounts {
    int cases = 0, compared = 0, passed = 0, explained = 0, failed = 0, skipped = 0, other = 0, peer = 0;
    double seconds = 0.0;
};

QString suitesFolder()
{
    const QByteArray set = qgetenv("VANTREL_XML_SUITE_DIR");
    return set.isEmpty() ? QStringLiteral(VANTREL_XML_SUITE_DIR) : QString::fromLocal8Bit(set);
}

TEST(GeosXmlSuiteTest, EngineAnswersAsGeosAndTheSuitesOrByAKeptDefinition)
{
    const QDir root(QDir(suitesFolder()).absolutePath());
    ASSERT_TRUE(QFile::exists(root.filePath(QStringLiteral(".complete"))))
        << "the XML suites are missing in " << root.path().toStdString()
        << ": run scripts/fetch-geos-xml-tests " << root.path().toStdString()
        << " (ctest runs it as the fixture core.topology.xmlsuite.fetch)";
    QStringList errors;
    const QMap<QString, QString> table = readTable(errors);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    const int bound = qEnvironmentVariableIntValue("VANTREL_XML_SUITE_OPERATION_SECONDS");
    Watchdog watchdog(std::chrono::seconds(bound > 0 ? bound : 30));
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS})
        std::signal(signal, reportCrash);

    GeosXmlGeometry geos;
    GeosXmlSuiteEvaluator evaluator(geos);
    QMap<QString, FolderCounts> counts;
    QStringList failures;
    QSet<QString> used;
    QStringList explainedRows;
    const QStringList folders{QStringLiteral("geos/general"), QStringLiteral("geos/validate"),
                              QStringLiteral("geos/misc"),    QStringLiteral("geos/issue"),
                              QStringLiteral("geos/robust"),  QStringLiteral("jts/general"),
                              QStringLiteral("jts/validate"), QStringLiteral("jts/misc"),
                              QStringLiteral("jts/robust")};
    for (const QString& folder : folders) {
        QStringList files;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << root.relativeFilePath(it.next());
        files.sort();
        // A developer's focus on some files; the table is then checked for them only.
        const QString only = qEnvironmentVariable("VANTREL_XML_SUITE_FILES");
        if (!only.isEmpty())
            files = files.filter(QRegularExpression(only));
        EXPECT_FALSE(files.isEmpty() && only.isEmpty()) << "no XML files in " << folder.toStdString();
        for (const QString& file : files) {
            const QString group = file.section(QLatin1Char('/'), 0, -2);
            FolderCounts& count = counts[group];
            const auto fileStart = std::chrono::steady_clock::now();
            GeosXmlRun run;
            QString error;
            if (!GeosXmlSuiteReader::read(root.filePath(file), run, error)) {
                failures << QStringLiteral("%1: unreadable: %2").arg(file, error);
                continue;
            }
            for (const GeosXmlCase& xmlCase : run.cases) {
                ++count.cases;
                evaluator.setOperationStarted([&](const QString& operation) {
                    watchdog.started(QStringLiteral("%1 case %2 (%3) %4")
                                         .arg(file)
                                         .arg(xmlCase.index)
                                         .arg(xmlCase.description.left(80), operation));
                });
                const QList<GeosXmlOutcome> outcomes = evaluator.evaluate(run, xmlCase, count.other);
                for (const GeosXmlOutcome& outcome : outcomes) {
                    if (outcome.status == Status::Skipped) {
                        ++count.skipped;
                        continue;
                    }
                    ++count.compared;
                    count.peer += outcome.peerDisagrees ? 1 : 0;
                    if (outcome.status == Status::Passed) {
                        ++count.passed;
                        continue;
                    }
                    const QString key = tableKey(file, xmlCase.index, outcome.operation);
                    if (!outcome.reason.isEmpty())
                        explainedRows << key + QLatin1Char('\t') + outcome.reason;
                    const auto listed = table.constFind(key);
                    if (listed != table.constEnd() && *listed == outcome.reason) {
                        ++count.explained;
                        used.insert(key);
                        continue;
                    }
                    ++count.failed;
                    if (listed != table.constEnd())
                        used.insert(key);
                    QString why = outcome.reason.isEmpty() ? QStringLiteral("no kept definition explains it")
                                                           : QStringLiteral("explained by %1 but not in the table")
                                                                 .arg(outcome.reason);
                    if (listed != table.constEnd())
                        why = QStringLiteral("the table says %1, %2").arg(*listed, why);
                    failures << QStringLiteral("%1 case %2 (%3) %4: %5; %6\n    A: %7\n    B: %8")
                                    .arg(file)
                                    .arg(xmlCase.index)
                                    .arg(xmlCase.description.left(80), outcome.operation, outcome.detail, why,
                                         xmlCase.a.simplified().left(200), xmlCase.b.simplified().left(200));
                }
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart).count();
            count.seconds += seconds;
            if (seconds > 0.5)
                std::printf("SLOW %s %.1f\n", qPrintable(file), seconds);
        }
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!used.contains(it.key()) && qEnvironmentVariable("VANTREL_XML_SUITE_FILES").isEmpty())
            failures << QStringLiteral("table entry no longer differs: %1").arg(QString(it.key()).replace(QLatin1Char('\t'), QLatin1Char(' ')));
    }

    std::printf("%-22s %7s %9s %8s %10s %7s %8s %7s %10s %8s\n", "folder", "cases", "compared", "passed", "explained",
                "failed", "skipped", "other", "GEOS!=XML", "seconds");
    FolderCounts total;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const FolderCounts& c = it.value();
        std::printf("%-22s %7d %9d %8d %10d %7d %8d %7d %10d %8.1f\n", qPrintable(it.key()), c.cases, c.compared,
                    c.passed, c.explained, c.failed, c.skipped, c.other, c.peer, c.seconds);
        total.cases += c.cases;
        total.compared += c.compared;
        total.passed += c.passed;
        total.explained += c.explained;
        total.failed += c.failed;
        total.skipped += c.skipped;
        total.other += c.other;
        total.peer += c.peer;
        total.seconds += c.seconds;
    }
    std::printf("%-22s %7d %9d %8d %10d %7d %8d %7d %10d %8.1f\n", "all", total.cases, total.compared, total.passed,
                total.explained, total.failed, total.skipped, total.other, total.peer, total.seconds);
    QMap<QString, int> byReason;
    for (const QString& key : used)
        ++byReason[table.value(key)];
    for (auto it = byReason.cbegin(); it != byReason.cend(); ++it)
        std::printf("  explained by %-26s %5d  (%s)\n", qPrintable(it.key()), it.value(),
                    qPrintable(keptDefinitions().value(it.key())));
    std::fflush(stdout);

    // Writes the differences a kept definition explains, for review before
    // they replace the checked-in table.
    const QString write = qEnvironmentVariable("VANTREL_XML_SUITE_WRITE_TABLE");
    if (!write.isEmpty()) {
        QFile out(write);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) << write.toStdString();
        QTextStream stream(&out);
        stream << "# GEOS/JTS XML suite operations whose difference a kept definition explains.\n"
               << "# file\tcase\toperation\tkept definition\n";
        for (const QString& row : explainedRows)
            stream << row << '\n';
    }

    // Every failure, where the message shows only the first ones.
    const QString report = qEnvironmentVariable("VANTREL_XML_SUITE_REPORT");
    if (!report.isEmpty()) {
        QFile out(report);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) << report.toStdString();
        out.write(failures.join(QLatin1Char('\n')).toUtf8());
    }

    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " differences:\n"
                                    << failures.mid(0, 200).join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace TopologyTest
