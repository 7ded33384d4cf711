// GEOS's and JTS's XML test suites, as Debian ships them in its geos and jts
// source packages (fetched into the build folder by the test's fixture),
// replayed through the topology engine. Every operation the engine takes is
// compared with the file's expected value and with GEOS on the same operands;
// a difference passes only when the checked-in table lists it with the kept
// definition that explains it, and that definition gives the engine's answer.
#include "GeosXmlSuiteEvaluator.h"
#include "GeosXmlSuiteReader.h"
#include "GeosXmlSuiteRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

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
        {QStringLiteral("line-union-parts"),
         QStringLiteral("a union of lines is the one that contains the other, else both lines' parts")},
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
    const int threads = qEnvironmentVariableIntValue("VANTREL_XML_SUITE_THREADS");
    GeosXmlSuiteRunner runner(threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 1, 4),
                              std::chrono::seconds(bound > 0 ? bound : 30));

    // A developer's focus on some files; the table is then checked for them only.
    const QString only = qEnvironmentVariable("VANTREL_XML_SUITE_FILES");
    QStringList files;
    for (const QString& folder : {QStringLiteral("geos/general"), QStringLiteral("geos/validate"),
                                  QStringLiteral("geos/misc"), QStringLiteral("geos/issue"),
                                  QStringLiteral("geos/robust"), QStringLiteral("jts/general"),
                                  QStringLiteral("jts/validate"), QStringLiteral("jts/misc"),
                                  QStringLiteral("jts/robust")}) {
        QStringList inFolder;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            inFolder << root.relativeFilePath(it.next());
        EXPECT_FALSE(inFolder.isEmpty()) << "no XML files in " << folder.toStdString();
        inFolder.sort();
        files << (only.isEmpty() ? inFolder : inFolder.filter(QRegularExpression(only)));
    }

    QMap<QString, FolderCounts> counts;
    QStringList failures;
    QSet<QString> used;
    QStringList explainedRows;
    for (const GeosXmlFileResult& result : runner.run(root, files)) {
        FolderCounts& count = counts[result.file.section(QLatin1Char('/'), 0, -2)];
        if (!result.error.isEmpty()) {
            failures << QStringLiteral("%1: unreadable: %2").arg(result.file, result.error);
            continue;
        }
        count.other += result.otherOperations;
        count.seconds += result.seconds;
        for (const GeosXmlCase& xmlCase : result.run.cases) {
            ++count.cases;
            for (const GeosXmlOutcome& outcome : result.outcomes[xmlCase.index - 1]) {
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
                const QString key = tableKey(result.file, xmlCase.index, outcome.operation);
                if (!outcome.reason.isEmpty())
                    explainedRows << key + QLatin1Char('\t') + outcome.reason;
                const auto listed = table.constFind(key);
                if (listed != table.constEnd())
                    used.insert(key);
                if (listed != table.constEnd() && *listed == outcome.reason) {
                    ++count.explained;
                    continue;
                }
                ++count.failed;
                QString why = outcome.reason.isEmpty()
                    ? QStringLiteral("no kept definition explains it")
                    : QStringLiteral("explained by %1 but not in the table").arg(outcome.reason);
                if (listed != table.constEnd())
                    why = QStringLiteral("the table says %1, %2").arg(*listed, why);
                failures << QStringLiteral("%1 case %2 (%3) %4: %5; %6\n    A: %7\n    B: %8")
                                .arg(result.file)
                                .arg(xmlCase.index)
                                .arg(xmlCase.description.left(80), outcome.operation, outcome.detail, why,
                                     xmlCase.a.simplified().left(200), xmlCase.b.simplified().left(200));
            }
        }
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!used.contains(it.key()) && only.isEmpty())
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
