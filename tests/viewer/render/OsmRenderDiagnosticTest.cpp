#include "viewer/render/OsmRenderDiagnostic.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

using Rendering::writeOsmRenderDiagnostic;

const QString kHeader = QStringLiteral("timestamp\tevent\telapsed_ms\tgeneration\tlayer\tpath\tdetails");

// Without a Qt application object the file goes to the current directory,
// which these tests point at a temporary folder.
class OsmRenderDiagnostic : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = QDir::currentPath();
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir::setCurrent(m_folder.path()));
    }
    void TearDown() override
    {
        QFile::remove(filePath());
        QDir::setCurrent(m_previous);
    }
    QString filePath() const { return m_folder.filePath(QStringLiteral("osm_render_diag.tsv")); }
    QStringList lines() const
    {
        QFile file(filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    QTemporaryDir m_folder;
    QString m_previous;
};

TEST_F(OsmRenderDiagnostic, HeaderThenFieldsInOrder)
{
    writeOsmRenderDiagnostic(QStringLiteral("query\t.end"), 9, QStringLiteral("osm\nroads"),
                             QStringLiteral("/d/a\r.osm.pbf"), QStringLiteral("records=3;x=\t1"), 1234567890123LL);
    writeOsmRenderDiagnostic(QStringLiteral("draw.end"), -1, QString(), QString(), QString(), -1);
    const QStringList text = lines();
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(text[0], kHeader);
    const QStringList fields = text[1].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 7);
    const QDateTime stamp = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
    EXPECT_TRUE(stamp.isValid()) << fields[0].toStdString();
    EXPECT_TRUE(fields[0].endsWith(QLatin1Char('Z')));
    EXPECT_EQ(stamp.timeSpec(), Qt::UTC);
    EXPECT_LE(std::abs(stamp.msecsTo(QDateTime::currentDateTimeUtc())), 60000);
    EXPECT_EQ(fields.mid(1), (QStringList{QStringLiteral("query .end"), QStringLiteral("1234567890123"), QStringLiteral("9"),
                                          QStringLiteral("osm roads"), QStringLiteral("/d/a .osm.pbf"),
                                          QStringLiteral("records=3;x= 1")}));
    EXPECT_EQ(text[2].split(QLatin1Char('\t')).mid(1), (QStringList{QStringLiteral("draw.end"), QStringLiteral("-1"), QStringLiteral("-1"), QString(),
                                                            QString(), QString()}));
}

TEST_F(OsmRenderDiagnostic, HeaderOnlyIntoAnEmptyFile)
{
    {
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    writeOsmRenderDiagnostic(QStringLiteral("a"), 1, QString(), QString(), QString(), 0);
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(lines().front(), kHeader);

    ASSERT_TRUE(QFile::remove(filePath()));
    {
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier line\n");
    }
    writeOsmRenderDiagnostic(QStringLiteral("b"), 2, QString(), QString(), QString(), 0);
    const QStringList text = lines();
    ASSERT_EQ(text.size(), 2);
    EXPECT_EQ(text[0], QStringLiteral("earlier line"));
    EXPECT_EQ(text[1].split(QLatin1Char('\t')).value(1), QStringLiteral("b"));
}

TEST_F(OsmRenderDiagnostic, UnopenableFileLosesTheLineQuietly)
{
    // A folder in the file's place cannot be opened for appending.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("osm_render_diag.tsv")));
    writeOsmRenderDiagnostic(QStringLiteral("a"), 1, QString(), QString(), QString(), 0);
    EXPECT_TRUE(QFileInfo(filePath()).isDir());
    QDir(m_folder.path()).rmdir(QStringLiteral("osm_render_diag.tsv"));
}

TEST_F(OsmRenderDiagnostic, ConcurrentLinesStayWhole)
{
    constexpr int threads = 8;
    constexpr int perThread = 150;
    const QString details = QString(300, QLatin1Char('d'));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &details] {
            for (int i = 0; i < perThread; ++i)
                writeOsmRenderDiagnostic(QStringLiteral("event-%1-%2").arg(t).arg(i), i, QStringLiteral("layer"),
                                         QStringLiteral("/p.osm"), details, t);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const QStringList text = lines();
    ASSERT_EQ(text.size(), threads * perThread + 1);
    EXPECT_EQ(text.count(kHeader), 1);
    QSet<QString> seen;
    for (int n = 1; n < text.size(); ++n) {
        const QStringList fields = text[n].split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 7) << n;
        EXPECT_EQ(fields[6], details);
        seen.insert(fields[1]);
    }
    EXPECT_EQ(seen.size(), threads * perThread);
}

} // namespace
} // namespace Vantrel::Viewer::Tests
