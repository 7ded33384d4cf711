#include "globe/tiles/RuntimeLog.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QStringList& runtimeLogTestMessages()
{
    static QStringList messages;
    return messages;
}

void runtimeLogTestHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg)
        runtimeLogTestMessages().append(message + (context.file ? QStringLiteral(" @file") : QString()));
}

TEST(RuntimeLogTest, LinesGoToTheSinkOrElseToTheInfoLog)
{
    runtimeLogTestMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(runtimeLogTestHandler);

    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("[color] \"quoted\" line"));
    EXPECT_EQ(runtimeLogTestMessages(), QStringList{QStringLiteral("[color] \"quoted\" line")});

    QStringList sunk;
    Vantrel3D::GlobeRuntime::setRuntimeLogSink([&sunk](const QString& line) { sunk.append(line); });
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("to the host"));
    EXPECT_EQ(sunk, QStringList{QStringLiteral("to the host")});
    EXPECT_EQ(runtimeLogTestMessages().size(), 1);

    Vantrel3D::GlobeRuntime::setRuntimeLogSink({});
    Vantrel3D::GlobeRuntime::runtimeLog(QStringLiteral("back again"));
    EXPECT_EQ(sunk.size(), 1);
    ASSERT_EQ(runtimeLogTestMessages().size(), 2);
    EXPECT_EQ(runtimeLogTestMessages().at(1), QStringLiteral("back again"));

    qInstallMessageHandler(previous);
}

} // namespace
