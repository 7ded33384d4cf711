#include "globe/interop/GlobeEventQueue.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <string>

using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

struct Polled {
    int status;
    QJsonObject event;
};

Polled pollOne(GlobeEventQueue& queue)
{
    char buffer[512];
    std::uint32_t required = 0;
    const int status = queue.poll(buffer, sizeof buffer, &required);
    if (status != 0)
        return {status, {}};
    return {status, QJsonDocument::fromJson(QByteArray(buffer)).object()};
}

std::string typeOf(const Polled& p) { return p.event.value(QStringLiteral("type")).toString().toStdString(); }
std::string sequenceOf(const Polled& p)
{
    return p.event.value(QStringLiteral("sequence")).toString().toStdString();
}

} // namespace

TEST(GlobeEventQueue, EmptyQueueLeavesBufferUntouched)
{
    GlobeEventQueue queue;
    char buffer[4] = {'x', 'y', 'z', 'w'};
    std::uint32_t required = 77;
    EXPECT_EQ(queue.poll(buffer, sizeof buffer, &required), 1);
    EXPECT_EQ(required, 0u);
    EXPECT_EQ(std::string(buffer, 4), "xyzw");
}

TEST(GlobeEventQueue, EventJsonIsCompactAndSorted)
{
    GlobeEventQueue queue;
    queue.push(QStringLiteral("renderReady"), {});
    char buffer[128];
    std::uint32_t required = 0;
    ASSERT_EQ(queue.poll(buffer, sizeof buffer, &required), 0);
    EXPECT_STREQ(buffer, R"({"data":{},"schemaVersion":1,"sequence":"1","type":"renderReady"})");
}

TEST(GlobeEventQueue, CoalescingKeepsLatestAtItsPosition)
{
    GlobeEventQueue queue;
    queue.push(QStringLiteral("cameraChanged"), {{QStringLiteral("n"), 1}});
    queue.push(QStringLiteral("closeRequested"), {});
    queue.push(QStringLiteral("cameraChanged"), {{QStringLiteral("n"), 2}});
    queue.push(QStringLiteral("closeRequested"), {});
    queue.push(QStringLiteral("cameraChanged"), {{QStringLiteral("n"), 3}});
    queue.push(QStringLiteral("optionsChanged"), {});
    queue.push(QStringLiteral("optionsChanged"), {});

    const Polled first = pollOne(queue);
    EXPECT_EQ(typeOf(first), "closeRequested");
    EXPECT_EQ(sequenceOf(first), "2");
    EXPECT_EQ(sequenceOf(pollOne(queue)), "4");
    const Polled camera = pollOne(queue);
    EXPECT_EQ(typeOf(camera), "cameraChanged");
    EXPECT_EQ(sequenceOf(camera), "5");
    EXPECT_EQ(camera.event.value(QStringLiteral("data")).toObject().value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(sequenceOf(pollOne(queue)), "7");
    EXPECT_EQ(pollOne(queue).status, 1);
}

TEST(GlobeEventQueue, OverflowReportThenRemainingEventsInOrder)
{
    GlobeEventQueue queue;
    for (int i = 0; i < 300; ++i)
        queue.push(QStringLiteral("jobFinished"), {});
    const Polled report = pollOne(queue);
    ASSERT_EQ(report.status, 0);
    EXPECT_EQ(typeOf(report), "overflow");
    EXPECT_EQ(report.event.value(QStringLiteral("data")).toObject(),
              QJsonObject({{QStringLiteral("dropped"), QStringLiteral("44")}}));
    EXPECT_EQ(sequenceOf(report), "44");
    for (int expected = 45; expected <= 300; ++expected) {
        const Polled next = pollOne(queue);
        ASSERT_EQ(next.status, 0);
        ASSERT_EQ(sequenceOf(next), std::to_string(expected));
    }
    EXPECT_EQ(pollOne(queue).status, 1);
}

TEST(GlobeEventQueue, ShortBufferKeepsEventAndReport)
{
    GlobeEventQueue queue;
    for (int i = 0; i < 257; ++i)
        queue.push(QStringLiteral("closeRequested"), {});
    char tiny[8];
    std::uint32_t required = 0;
    EXPECT_EQ(queue.poll(tiny, sizeof tiny, &required), -4);
    EXPECT_EQ(queue.droppedEvents(), 1u);
    EXPECT_EQ(typeOf(pollOne(queue)), "overflow");

    EXPECT_EQ(queue.poll(nullptr, 0, &required), -4);
    const std::uint32_t exact = required;
    std::string buffer(exact - 1, '\0');
    EXPECT_EQ(queue.poll(buffer.data(), exact - 1, &required), -4);
    const Polled same = pollOne(queue);
    EXPECT_EQ(sequenceOf(same), "2");
}
