#include "globe/tiles/HttpTileSource.h"

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Copies the helper program into a fresh folder, so that its log file is
// written there, and runs it.
class PrototypeHttpTileSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        helper = dir.filePath(QStringLiteral("globe_prototype_log_helper"));
        ASSERT_TRUE(QFile::copy(
            QCoreApplication::applicationDirPath() + QStringLiteral("/globe_prototype_log_helper"), helper));
    }

    QString run(const QStringList& args)
    {
        QProcess process;
        process.start(helper, args);
        EXPECT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QStringList logLines() const
    {
        QFile file(dir.filePath(QStringLiteral("globehttp_log.txt")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString helper;
    LoopbackHttpServer server{[](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 403, "denied");
        return true;
    }};
};

TEST_F(PrototypeHttpTileSourceTest, ClassNameAndConstant)
{
    ::HttpTileSource source;
    EXPECT_STREQ(source.metaObject()->className(), "HttpTileSource");
    EXPECT_EQ(::HttpTileSource::kTilePx, 256);
    EXPECT_EQ(source.requestedCount(), 0);
    EXPECT_EQ(source.oldestInflightMs(), 0);
    EXPECT_TRUE(source.drainReady().empty());
}

TEST_F(PrototypeHttpTileSourceTest, ForbiddenIsAnOrdinaryDownloadFailure)
{
    const QString tmpl = QStringLiteral("http://127.0.0.1:") + QString::number(server.port())
        + QStringLiteral("/{z}/{x}/{y}.png?token=SECRET");
    EXPECT_EQ(run({QStringLiteral("one"), tmpl}), QStringLiteral("XYZ tile download failed"));
    const QStringList lines = logLines();
    ASSERT_FALSE(lines.isEmpty());
    bool sawStart = false;
    bool sawFail = false;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
        sawStart = sawStart || (line.contains(QStringLiteral("[color] start url=")) && line.contains(QStringLiteral("token=***")));
        sawFail = sawFail || line.contains(QStringLiteral("[color] FAIL z=0 x=0 y=0 rtt="));
    }
    EXPECT_TRUE(sawStart);
    EXPECT_TRUE(sawFail);
}

TEST_F(PrototypeHttpTileSourceTest, EachRunStartsTheLogAfreshWithTimedLines)
{
    run({QStringLiteral("first")});
    ASSERT_EQ(logLines().size(), 1);
    run({QStringLiteral("second")});
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression timed(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d run second$)"));
    EXPECT_TRUE(timed.match(lines[0]).hasMatch()) << lines[0].toStdString();
}

} // namespace
