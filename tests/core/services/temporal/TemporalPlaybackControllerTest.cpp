#include "core/services/temporal/TemporalPlaybackController.h"

#include "TemporalTestSupport.h"

#include <QTimeZone>

#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Temporal;
using namespace Vantrel::Core::Temporal::Tests;

namespace {

const QString kA = QStringLiteral("a");
const QString kB = QStringLiteral("b");

// Ten seconds of playback in one-second steps with a two-second window.
TemporalPlaybackOptions tenSeconds(bool loop = false)
{
    TemporalPlaybackOptions options;
    options.extent = TemporalRange{utc("2024-01-01T00:00:00Z"), utc("2024-01-01T00:00:10Z")};
    options.windowMilliseconds = 2000;
    options.loop = loop;
    return options;
}

// Plays one frame with every layer ready; returns the request.
TemporalFrameRequest commitFrame(TemporalPlaybackController& controller)
{
    const TemporalFrameRequest request = controller.beginFrame();
    for (qsizetype i = 0; i < request.layers.size(); ++i)
        EXPECT_EQ(controller.submitLayerFrame(request.generation, request.layers.at(i), true, 1),
                  i + 1 == request.layers.size());
    return request;
}

} // namespace

TEST(TemporalPlaybackControllerTest, OptionsValidity)
{
    EXPECT_FALSE(TemporalPlaybackOptions().isValid());
    EXPECT_TRUE(tenSeconds().isValid());
    for (int field = 0; field < 3; ++field) {
        for (const std::int64_t value : {std::int64_t(0), std::int64_t(-1)}) {
            TemporalPlaybackOptions options = tenSeconds();
            (field == 0 ? options.frameStepMilliseconds
                        : field == 1 ? options.windowMilliseconds : options.frameBudgetMilliseconds) = value;
            EXPECT_FALSE(options.isValid()) << field << " " << value;
            EXPECT_THROW(TemporalPlaybackController{options}, std::invalid_argument);
        }
    }
}

TEST(TemporalPlaybackControllerTest, NewControllerSnapshot)
{
    TemporalPlaybackOptions options = tenSeconds();
    options.frameBudgetMilliseconds = 33;
    const TemporalPlaybackController controller(options);
    const QJsonObject json = controller.snapshot().toJson();
    EXPECT_EQ(json.value(QStringLiteral("state")).toString(), QStringLiteral("paused"));
    EXPECT_EQ(json.value(QStringLiteral("generation")).toInteger(), 0);
    EXPECT_EQ(json.value(QStringLiteral("cursorUtc")).toString(), QStringLiteral("2024-01-01T00:00:00.000Z"));
    EXPECT_EQ(json.value(QStringLiteral("committedUtc")).toString(), QString());
    for (const char* count : {"layerCount", "readyLayerCount", "bufferedLayerCount", "frameCostMilliseconds",
                              "committedFrameCount", "cancelledFrameCount", "overBudgetFrameCount"})
        EXPECT_EQ(json.value(QLatin1String(count)).toInteger(-1), 0) << count;
    EXPECT_EQ(json.value(QStringLiteral("frameBudgetMilliseconds")).toInteger(), 33);
    EXPECT_FALSE(json.value(QStringLiteral("frameCommitted")).toBool(true));
    EXPECT_EQ(json.size(), 13);
}

TEST(TemporalPlaybackControllerTest, PlayingAdvancesOneStepPerCommittedFrame)
{
    TemporalPlaybackController controller(tenSeconds());
    controller.setLayers({kA, kB});
    controller.play();
    EXPECT_EQ(controller.snapshot().state, TemporalPlaybackState::Playing);

    const TemporalFrameRequest request = controller.beginFrame();
    EXPECT_EQ(request.generation, 1u);
    EXPECT_EQ(request.start, utc("2024-01-01T00:00:00Z"));
    EXPECT_EQ(request.end, utc("2024-01-01T00:00:02Z"));
    EXPECT_EQ(request.layers, (QList<QString>{kA, kB}));
    EXPECT_TRUE(controller.isCurrentGeneration(1));
    EXPECT_FALSE(controller.submitLayerFrame(1, kA, true, 5));
    EXPECT_TRUE(controller.submitLayerFrame(1, kB, true, 5));
    EXPECT_FALSE(controller.isCurrentGeneration(1));

    const TemporalPlaybackSnapshot snapshot = controller.snapshot();
    EXPECT_EQ(snapshot.cursor, utc("2024-01-01T00:00:01Z"));
    EXPECT_EQ(snapshot.committed, utc("2024-01-01T00:00:00Z"));
    EXPECT_EQ(snapshot.committedFrameCount, 1u);
    EXPECT_EQ(snapshot.frameCostMilliseconds, 10);
    EXPECT_TRUE(snapshot.frameCommitted);
    EXPECT_EQ(snapshot.state, TemporalPlaybackState::Playing);

    const QJsonObject json = request.toJson();
    EXPECT_EQ(json.value(QStringLiteral("startUtc")).toString(), QStringLiteral("2024-01-01T00:00:00.000Z"));
    EXPECT_EQ(json.value(QStringLiteral("endUtc")).toString(), QStringLiteral("2024-01-01T00:00:02.000Z"));
    EXPECT_EQ(json.value(QStringLiteral("generation")).toInteger(), 1);
}

TEST(TemporalPlaybackControllerTest, EmptyLayerListNeverCommits)
{
    TemporalPlaybackController controller(tenSeconds());
    const TemporalFrameRequest request = controller.beginFrame();
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, kA, true, 0));
    EXPECT_TRUE(controller.isCurrentGeneration(request.generation));
    controller.seek(utc("2024-01-01T00:00:05Z"));
    EXPECT_EQ(controller.snapshot().cancelledFrameCount, 1u);
    EXPECT_EQ(controller.snapshot().committedFrameCount, 0u);
}

TEST(TemporalPlaybackControllerTest, SupersededFramesAreCancelled)
{
    TemporalPlaybackController controller(tenSeconds());
    controller.setLayers({kA});
    controller.beginFrame();
    const TemporalFrameRequest second = controller.beginFrame();
    EXPECT_EQ(controller.snapshot().cancelledFrameCount, 1u);
    EXPECT_EQ(controller.snapshot().generation, 2u);
    EXPECT_EQ(second.generation, 2u);

    // A report for the previous generation records nothing.
    EXPECT_FALSE(controller.submitLayerFrame(1, kA, true, 7));
    EXPECT_EQ(controller.snapshot().readyLayerCount, 0);
    EXPECT_EQ(controller.snapshot().frameCostMilliseconds, 0);

    // setLayers cancels too, and keeps the layer sets until the next frame.
    controller.setLayers({kA, kB});
    EXPECT_EQ(controller.snapshot().cancelledFrameCount, 2u);
    EXPECT_FALSE(controller.submitLayerFrame(2, kA, true, 0));
    // Cancelling with nothing pending counts nothing.
    controller.setLayers({kA});
    controller.seek(utc("2024-01-01T00:00:00Z"));
    EXPECT_EQ(controller.snapshot().cancelledFrameCount, 2u);
}

TEST(TemporalPlaybackControllerTest, RepeatedAndUnknownReportsAreRefused)
{
    TemporalPlaybackController controller(tenSeconds());
    controller.setLayers({kA, kB});
    const TemporalFrameRequest request = controller.beginFrame();
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, kA, false, 3));
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, kA, true, 3)); // second report of a
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, QStringLiteral("A"), true, 3));
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, QStringLiteral("c"), true, 3));
    const TemporalPlaybackSnapshot snapshot = controller.snapshot();
    EXPECT_EQ(snapshot.bufferedLayerCount, 1);
    EXPECT_EQ(snapshot.readyLayerCount, 0);
    EXPECT_EQ(snapshot.frameCostMilliseconds, 3);
}

TEST(TemporalPlaybackControllerTest, NotReadyLayerBuffersAndHoldsTheCursor)
{
    TemporalPlaybackController controller(tenSeconds());
    controller.setLayers({kA, kB});
    controller.play();
    const TemporalFrameRequest request = controller.beginFrame();
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, kA, true, 1));
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, kB, false, 1));
    TemporalPlaybackSnapshot snapshot = controller.snapshot();
    EXPECT_EQ(snapshot.state, TemporalPlaybackState::Buffering);
    EXPECT_EQ(snapshot.cursor, utc("2024-01-01T00:00:00Z"));
    EXPECT_TRUE(controller.isCurrentGeneration(request.generation));

    // Pause shows paused at once; play again while the buffered layer remains.
    controller.pause();
    EXPECT_EQ(controller.snapshot().state, TemporalPlaybackState::Paused);
    controller.play();
    EXPECT_EQ(controller.snapshot().state, TemporalPlaybackState::Buffering);

    // The host retries at the same cursor.
    const TemporalFrameRequest retry = commitFrame(controller);
    EXPECT_EQ(retry.start, request.start);
    snapshot = controller.snapshot();
    EXPECT_EQ(snapshot.state, TemporalPlaybackState::Playing);
    EXPECT_EQ(snapshot.cancelledFrameCount, 1u);
    EXPECT_EQ(snapshot.cursor, utc("2024-01-01T00:00:01Z"));
}

TEST(TemporalPlaybackControllerTest, CommitWhilePausedKeepsTheCursor)
{
    TemporalPlaybackController controller(tenSeconds());
    controller.setLayers({kA});
    commitFrame(controller);
    const TemporalPlaybackSnapshot snapshot = controller.snapshot();
    EXPECT_EQ(snapshot.committedFrameCount, 1u);
    EXPECT_EQ(snapshot.committed, utc("2024-01-01T00:00:00Z"));
    EXPECT_EQ(snapshot.cursor, utc("2024-01-01T00:00:00Z"));
    EXPECT_EQ(snapshot.state, TemporalPlaybackState::Paused);
}

TEST(TemporalPlaybackControllerTest, EndOfExtentStopsOrLoops)
{
    for (const bool loop : {false, true}) {
        TemporalPlaybackOptions options = tenSeconds(loop);
        options.frameStepMilliseconds = 4000;
        TemporalPlaybackController controller(options);
        controller.setLayers({kA});
        controller.play();
        controller.seek(utc("2024-01-01T00:00:09Z"));
        // Near the end the window is cut at the extent's end.
        const TemporalFrameRequest nearEnd = commitFrame(controller);
        EXPECT_EQ(nearEnd.end, utc("2024-01-01T00:00:10Z"));
        const QDateTime expected = loop ? utc("2024-01-01T00:00:00Z") : utc("2024-01-01T00:00:10Z");
        EXPECT_EQ(controller.snapshot().cursor, expected) << loop;
        if (!loop) {
            const TemporalFrameRequest atEnd = commitFrame(controller);
            EXPECT_EQ(atEnd.start, expected);
            EXPECT_EQ(atEnd.end, expected);
            EXPECT_EQ(controller.snapshot().cursor, expected);
        }
    }
}

TEST(TemporalPlaybackControllerTest, FrameCostAndBudget)
{
    TemporalPlaybackOptions options = tenSeconds();
    options.frameBudgetMilliseconds = 18;
    TemporalPlaybackController controller(options);
    const QString c = QStringLiteral("c");
    controller.setLayers({kA, kB, c});
    TemporalFrameRequest request = controller.beginFrame();
    controller.submitLayerFrame(request.generation, kA, true, 10);
    controller.submitLayerFrame(request.generation, kB, true, -5);
    EXPECT_TRUE(controller.submitLayerFrame(request.generation, c, true, 8));
    EXPECT_EQ(controller.snapshot().frameCostMilliseconds, 18);
    EXPECT_EQ(controller.snapshot().overBudgetFrameCount, 0u); // equal to the budget

    request = controller.beginFrame();
    controller.submitLayerFrame(request.generation, kA, true, 19);
    controller.submitLayerFrame(request.generation, kB, true, 0);
    controller.submitLayerFrame(request.generation, c, true, 0);
    EXPECT_EQ(controller.snapshot().overBudgetFrameCount, 1u);
}

TEST(TemporalPlaybackControllerTest, SeekStaysInsideTheExtent)
{
    TemporalPlaybackController controller(tenSeconds());
    controller.seek(utc("2024-01-01T00:00:10Z"));
    EXPECT_EQ(controller.snapshot().cursor, utc("2024-01-01T00:00:10Z"));
    controller.seek(utc("2024-01-01T00:00:00Z"));
    // Another zone denoting an instant inside the extent is accepted and reported in UTC.
    controller.seek(QDateTime(QDate(2024, 1, 1), QTime(1, 0, 5), QTimeZone(3600)));
    EXPECT_EQ(controller.snapshot().toJson().value(QStringLiteral("cursorUtc")).toString(),
              QStringLiteral("2024-01-01T00:00:05.000Z"));
    for (const QDateTime& outside : {utc("2023-12-31T23:59:59.999Z"), utc("2024-01-01T00:00:10.001Z"), QDateTime()}) {
        try {
            controller.seek(outside);
            ADD_FAILURE() << "seek accepted " << outside.toString(Qt::ISODateWithMs).toStdString();
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Temporal seek is outside playback extent.");
        }
    }
    EXPECT_EQ(controller.snapshot().cursor, utc("2024-01-01T00:00:05Z"));
}

TEST(TemporalPlaybackControllerTest, LayerIdsMustBeUniqueAfterTrimming)
{
    TemporalPlaybackController controller(tenSeconds());
    const QString spaced = QStringLiteral(" a");
    for (const QList<QString>& bad : {QList<QString>{spaced, kA}, QList<QString>{QStringLiteral("  ")},
                                      QList<QString>{kA, QString()}}) {
        EXPECT_THROW(controller.setLayers(bad), std::invalid_argument);
    }
    EXPECT_EQ(controller.snapshot().layerCount, 0);

    controller.setLayers({spaced});
    const TemporalFrameRequest request = controller.beginFrame();
    EXPECT_FALSE(controller.submitLayerFrame(request.generation, kA, true, 0));
    EXPECT_TRUE(controller.submitLayerFrame(request.generation, spaced, true, 0));
}

TEST(TemporalPlaybackControllerTest, HugeDurationsSaturate)
{
    TemporalPlaybackOptions options = tenSeconds();
    options.frameStepMilliseconds = std::numeric_limits<std::int64_t>::max();
    options.windowMilliseconds = std::numeric_limits<std::int64_t>::max();
    TemporalPlaybackController controller(options);
    controller.setLayers({kA, kB});
    controller.play();
    const TemporalFrameRequest request = controller.beginFrame();
    EXPECT_EQ(request.end, utc("2024-01-01T00:00:10Z"));
    controller.submitLayerFrame(request.generation, kA, true, std::numeric_limits<std::int64_t>::max());
    controller.submitLayerFrame(request.generation, kB, true, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(controller.snapshot().frameCostMilliseconds, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(controller.snapshot().cursor, utc("2024-01-01T00:00:10Z"));
}
