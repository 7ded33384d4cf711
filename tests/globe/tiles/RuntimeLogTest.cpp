#include "globe/tiles/RuntimeLog.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

namespace {

QStringList& runtimeLogTestMessages()
{
    static QStringList messages;
    return messages;
}

void runtimeLogTestHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        runtimeLogTestMessages().append(QStringLiteral("warning ") + QString::fromUtf8(context.category ? context.category : "")
            + QChar(u' ') + message);
    } else if (type == QtInfoMsg) {
        runtimeLogTestMessages().append(QString::fromUtf8(context.category ? context.category : "") + QChar(u' ')
            + message + (context.file ? QStringLiteral(" @file") : QString()));
    }
}

TEST(RuntimeLogTest, LinesGoToTheSinkOrElseToTheInfoLogWhenAskedFor)
{
    runtimeLogTestMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(runtimeLogTestHandler);
    qunsetenv("VANTREL_GLOBE_VERBOSE");

    // Quiet by default; the variable or a logging rule lets lines through.
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("[STATS] unasked"));
    EXPECT_TRUE(runtimeLogTestMessages().isEmpty());
    qputenv("VANTREL_GLOBE_VERBOSE", "1");
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("[color] \"quoted\" line"));
    qunsetenv("VANTREL_GLOBE_VERBOSE");
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.globe.runtime.info=true"));
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("[TILE] by rule"));
    EXPECT_EQ(runtimeLogTestMessages(),
        (QStringList{QStringLiteral("vantrel.globe.runtime [color] \"quoted\" line"),
            QStringLiteral("vantrel.globe.runtime [TILE] by rule")}));

    QStringList sunk;
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([&sunk](const QString& line) { sunk.append(line); });
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("to the host"));
    EXPECT_EQ(sunk, QStringList{QStringLiteral("to the host")});
    EXPECT_EQ(runtimeLogTestMessages().size(), 2);

    Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("back again"));
    EXPECT_EQ(sunk.size(), 1);
    ASSERT_EQ(runtimeLogTestMessages().size(), 3);
    EXPECT_EQ(runtimeLogTestMessages().at(2), QStringLiteral("vantrel.globe.runtime back again"));

    QLoggingCategory::setFilterRules(QString());
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("quiet again"));
    EXPECT_EQ(runtimeLogTestMessages().size(), 3);
    qInstallMessageHandler(previous);
}

// Failures reach the host's console without any rule, as warnings of the
// runtime category, unless the host silences them or takes them in its sink.
TEST(RuntimeLogTest, WarningsAreOnByDefault)
{
    runtimeLogTestMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(runtimeLogTestHandler);
    qunsetenv("VANTREL_GLOBE_VERBOSE");
    QLoggingCategory::setFilterRules(QString());

    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("[STATS] unasked"));
    Vantrel3D::GlobeRuntime::runtimeWarning(QStringLiteral("[FRAME] lost"));
    EXPECT_EQ(runtimeLogTestMessages(), QStringList{QStringLiteral("warning vantrel.globe.runtime [FRAME] lost")});

    QStringList sunk;
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([&sunk](const QString& line) { sunk.append(line); });
    Vantrel3D::GlobeRuntime::runtimeWarning(QStringLiteral("[FRAME] to the host"));
    Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
    EXPECT_EQ(sunk, QStringList{QStringLiteral("[FRAME] to the host")});

    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.globe.runtime.warning=false"));
    Vantrel3D::GlobeRuntime::runtimeWarning(QStringLiteral("[FRAME] silenced"));
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(runtimeLogTestMessages().size(), 1);
    qInstallMessageHandler(previous);
}

} // namespace
