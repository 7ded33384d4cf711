#include "core/services/temporal/VantrelTemporalPlayback.h"

#include "TemporalTestSupport.h"

#include <QJsonArray>

#include <thread>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Temporal::Tests;

namespace {

const wchar_t* const kOptions =
    LR"({"startUtc":"2024-01-01T00:00:00Z","endUtc":"2024-01-01T00:00:10.000Z","frameStepMilliseconds":2000,"loop":true})";

QString playbackLastError()
{
    return wideResult(VantrelTemporalPlayback_LastError);
}

struct Playback
{
    explicit Playback(const wchar_t* options = kOptions)
        : handle(VantrelTemporalPlayback_Create(options))
    {
    }
    ~Playback() { VantrelTemporalPlayback_Destroy(handle); }
    VantrelTemporalPlayback* handle;
};

// One command with a buffer large enough: runs it once.
QString run(VantrelTemporalPlayback* playback, const QString& command)
{
    const std::wstring text = wide(command);
    std::vector<wchar_t> buffer(4096, L'#');
    const int length = VantrelTemporalPlayback_CommandJson(playback, text.c_str(), buffer.data(), int(buffer.size()));
    if (length < 0) {
        EXPECT_EQ(buffer[0], L'#') << "buffer written on failure";
        return QString();
    }
    return QString::fromWCharArray(buffer.data(), std::min<int>(length, int(buffer.size()) - 1));
}

QJsonObject snapshotOf(const QString& response)
{
    return parsed(response).value(QStringLiteral("snapshot")).toObject();
}

// The size-query protocol: a null buffer first, then the same command with a buffer.
QString sizeThenCopy(VantrelTemporalPlayback* playback, const wchar_t* first, const wchar_t* second)
{
    const int size = VantrelTemporalPlayback_CommandJson(playback, first, nullptr, 0);
    if (size < 0)
        return QString();
    std::vector<wchar_t> buffer(std::size_t(size) + 64);
    const int length = VantrelTemporalPlayback_CommandJson(playback, second, buffer.data(), int(buffer.size()));
    return length < 0 ? QString() : QString::fromWCharArray(buffer.data(), length);
}

} // namespace

TEST(VantrelTemporalPlaybackTest, CommandScriptPlaysFrames)
{
    Playback playback;
    ASSERT_NE(playback.handle, nullptr) << playbackLastError().toStdString();

    EXPECT_EQ(run(playback.handle, QStringLiteral(R"({"command":"snapshot"})")),
              QStringLiteral(R"({"snapshot":{"bufferedLayerCount":0,"cancelledFrameCount":0,"committedFrameCount":0,)"
                             R"("committedUtc":"","cursorUtc":"2024-01-01T00:00:00.000Z","frameBudgetMilliseconds":16,)"
                             R"("frameCommitted":false,"frameCostMilliseconds":0,"generation":0,"layerCount":0,)"
                             R"("overBudgetFrameCount":0,"readyLayerCount":0,"state":"paused"}})"));

    // A non-text element reads as empty, which setLayers refuses.
    EXPECT_TRUE(run(playback.handle, QStringLiteral(R"({"command":"setLayers","layerIds":["roads",7]})")).isNull());
    EXPECT_EQ(playbackLastError(), QStringLiteral("Temporal layer IDs must be unique and non-empty."));
    EXPECT_EQ(snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"setLayers","layerIds":["roads","rivers"]})")))
                  .value(QStringLiteral("layerCount"))
                  .toInt(),
              2);
    EXPECT_EQ(snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"play"})")))
                  .value(QStringLiteral("state"))
                  .toString(),
              QStringLiteral("playing"));

    const QJsonObject begun = parsed(run(playback.handle, QStringLiteral(R"({"command":"beginFrame"})")));
    const QJsonObject request = begun.value(QStringLiteral("request")).toObject();
    EXPECT_EQ(request.value(QStringLiteral("generation")).toInteger(), 1);
    EXPECT_EQ(request.value(QStringLiteral("startUtc")).toString(), QStringLiteral("2024-01-01T00:00:00.000Z"));
    EXPECT_EQ(request.value(QStringLiteral("endUtc")).toString(), QStringLiteral("2024-01-01T00:00:01.000Z"));
    EXPECT_EQ(request.value(QStringLiteral("layers")).toArray(), (QJsonArray{QStringLiteral("roads"), QStringLiteral("rivers")}));

    QJsonObject reply = parsed(run(playback.handle, QStringLiteral(R"({"command":"submitLayerFrame","generation":1,"layerId":"roads","ready":true,"elapsedMilliseconds":4})")));
    EXPECT_FALSE(reply.value(QStringLiteral("committed")).toBool(true));
    reply = parsed(run(playback.handle, QStringLiteral(R"({"command":"submitLayerFrame","generation":1,"layerId":"rivers","ready":true,"elapsedMilliseconds":20})")));
    EXPECT_TRUE(reply.value(QStringLiteral("committed")).toBool());
    QJsonObject snapshot = reply.value(QStringLiteral("snapshot")).toObject();
    EXPECT_EQ(snapshot.value(QStringLiteral("cursorUtc")).toString(), QStringLiteral("2024-01-01T00:00:02.000Z"));
    EXPECT_EQ(snapshot.value(QStringLiteral("committedUtc")).toString(), QStringLiteral("2024-01-01T00:00:00.000Z"));
    EXPECT_EQ(snapshot.value(QStringLiteral("overBudgetFrameCount")).toInteger(), 1);
    EXPECT_TRUE(snapshot.value(QStringLiteral("frameCommitted")).toBool());

    snapshot = snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"seek","cursorUtc":"2024-01-01T01:00:09+01:00"})")));
    EXPECT_EQ(snapshot.value(QStringLiteral("cursorUtc")).toString(), QStringLiteral("2024-01-01T00:00:09.000Z"));
    EXPECT_FALSE(snapshot.value(QStringLiteral("frameCommitted")).toBool(true));

    snapshot = snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"pause"})")));
    EXPECT_EQ(snapshot.value(QStringLiteral("state")).toString(), QStringLiteral("paused"));
}

TEST(VantrelTemporalPlaybackTest, CreateReadsOptions)
{
    struct Case
    {
        const wchar_t* options;
        bool valid;
    };
    const Case cases[] = {
        {LR"({"startUtc":"2024-01-01T00:00:00Z","endUtc":"2024-01-01T00:00:00Z"})", true},
        {LR"({"startUtc":"2024-01-01T00:00:00Z","endUtc":"2024-01-01T00:00:01Z","frameStepMilliseconds":2.5})", true},
        {LR"({"startUtc":"2024-01-01T00:00:00Z","endUtc":"2024-01-01T00:00:01Z","windowMilliseconds":"0"})", true},
        {LR"({"startUtc":"2024-01-01T00:00:00Z","endUtc":"2024-01-01T00:00:01Z","frameBudgetMilliseconds":0})", false},
        {LR"({"startUtc":"2024-01-02T00:00:00Z","endUtc":"2024-01-01T00:00:00Z"})", false},
        {LR"({"startUtc":"2024-01-01T00:00:00Z"})", false},
        {L"[]", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        VantrelTemporalPlayback* playback = VantrelTemporalPlayback_Create(c.options);
        EXPECT_EQ(playback != nullptr, c.valid);
        EXPECT_EQ(playbackLastError(), c.valid ? QString() : QStringLiteral("Temporal playback options are invalid."));
        VantrelTemporalPlayback_Destroy(playback);
    }
}

TEST(VantrelTemporalPlaybackTest, CommandFailures)
{
    Playback playback;
    struct Case
    {
        const char* command;
        const char* message;
    };
    const Case cases[] = {
        {R"({"command":"Play"})", "Unknown temporal playback command."},
        {R"({})", "Unknown temporal playback command."},
        {"not json", "Unknown temporal playback command."},
        {R"({"command":"seek","cursorUtc":"2024-01-01T00:00:10.001Z"})", "Temporal seek is outside playback extent."},
        {R"({"command":"seek"})", "Temporal seek is outside playback extent."},
        {R"({"command":"setLayers","layerIds":["a"," a"]})", "Temporal layer IDs must be unique and non-empty."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run(playback.handle, QString::fromLatin1(c.command)).isNull()) << c.command;
        EXPECT_EQ(playbackLastError(), QLatin1String(c.message)) << c.command;
    }
    // The null check comes before the command is read.
    EXPECT_EQ(VantrelTemporalPlayback_CommandJson(nullptr, LR"({"command":"Play"})", nullptr, 0), -1);
    EXPECT_EQ(playbackLastError(), QStringLiteral("Temporal playback controller is null."));
    // Nothing changed.
    EXPECT_EQ(snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"snapshot"})"))).value(QStringLiteral("cursorUtc")).toString(),
              QStringLiteral("2024-01-01T00:00:00.000Z"));
}

TEST(VantrelTemporalPlaybackTest, SizeQueryRunsTheCommandOnce)
{
    Playback playback;
    const wchar_t* begin = LR"({"command":"beginFrame"})";
    QJsonObject response = parsed(sizeThenCopy(playback.handle, begin, begin));
    EXPECT_EQ(response.value(QStringLiteral("request")).toObject().value(QStringLiteral("generation")).toInteger(), 1);
    EXPECT_EQ(snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"snapshot"})"))).value(QStringLiteral("generation")).toInteger(), 1);

    // One character changed: the second call runs again.
    response = parsed(sizeThenCopy(playback.handle, begin, LR"({"command": "beginFrame"})"));
    EXPECT_EQ(response.value(QStringLiteral("request")).toObject().value(QStringLiteral("generation")).toInteger(), 3);

    // A too-small buffer keeps the response too; the call that fits takes it, once.
    const int size = VantrelTemporalPlayback_CommandJson(playback.handle, begin, nullptr, 0);
    wchar_t small[4];
    EXPECT_EQ(VantrelTemporalPlayback_CommandJson(playback.handle, begin, small, 4), size);
    EXPECT_EQ(QString::fromWCharArray(small), QStringLiteral("{\"r"));
    std::vector<wchar_t> buffer(std::size_t(size) + 1);
    VantrelTemporalPlayback_CommandJson(playback.handle, begin, buffer.data(), size + 1);
    EXPECT_EQ(parsed(QString::fromWCharArray(buffer.data())).value(QStringLiteral("request")).toObject().value(QStringLiteral("generation")).toInteger(), 4);

    // A buffer with no capacity runs the command once and keeps its response.
    EXPECT_GT(VantrelTemporalPlayback_CommandJson(playback.handle, begin, small, 0), 0);
    EXPECT_EQ(snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"beginFrame"})"))).value(QStringLiteral("generation")).toInteger(), 5);
    EXPECT_EQ(snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"beginFrame"})"))).value(QStringLiteral("generation")).toInteger(), 6);
}

TEST(VantrelTemporalPlaybackTest, KeptResponseAnswersOnlyTheVeryNextCall)
{
    Playback playback;
    const wchar_t* snapshot = LR"({"command":"snapshot"})";
    // Size query of a snapshot, then another command: the kept paused state is dropped.
    ASSERT_GT(VantrelTemporalPlayback_CommandJson(playback.handle, snapshot, nullptr, 0), 0);
    const QString played = snapshotOf(run(playback.handle, QStringLiteral(R"({"command":"play"})"))).value(QStringLiteral("state")).toString();
    EXPECT_NE(played, QStringLiteral("paused"));
    EXPECT_EQ(snapshotOf(run(playback.handle, QString::fromWCharArray(snapshot))).value(QStringLiteral("state")).toString(), played);
}

TEST(VantrelTemporalPlaybackTest, KeptResponseBelongsToItsControllerAndThread)
{
    Playback first;
    Playback second;
    const wchar_t* begin = LR"({"command":"beginFrame"})";
    ASSERT_GT(VantrelTemporalPlayback_CommandJson(first.handle, begin, nullptr, 0), 0);
    // The same text for another controller runs there.
    EXPECT_EQ(snapshotOf(run(second.handle, QStringLiteral(R"({"command":"beginFrame"})"))).value(QStringLiteral("generation")).toInteger(), 1);

    // Another thread does not see this thread's kept response.
    std::thread([&] {
        EXPECT_EQ(snapshotOf(run(first.handle, QStringLiteral(R"({"command":"beginFrame"})"))).value(QStringLiteral("generation")).toInteger(), 2);
    }).join();
    EXPECT_EQ(snapshotOf(run(first.handle, QStringLiteral(R"({"command":"beginFrame"})"))).value(QStringLiteral("generation")).toInteger(), 1)
        << "the kept response of the first call";
}

// A controller destroyed with a kept response must not pass it to a new
// controller that happens to get the same address.
TEST(VantrelTemporalPlaybackTest, DestroyedControllerLeavesNoKeptResponse)
{
    const wchar_t* snapshot = LR"({"command":"snapshot"})";
    const wchar_t* later = LR"({"startUtc":"2030-01-01T00:00:00Z","endUtc":"2030-01-02T00:00:00Z"})";
    for (int attempt = 0; attempt < 2; ++attempt) {
        VantrelTemporalPlayback* old = VantrelTemporalPlayback_Create(kOptions);
        ASSERT_GT(VantrelTemporalPlayback_CommandJson(old, snapshot, nullptr, 0), 0);
        if (attempt == 0) {
            VantrelTemporalPlayback_Destroy(old);
        } else {
            // Destroyed on another thread: this thread still holds the response.
            std::thread([old] { VantrelTemporalPlayback_Destroy(old); }).join();
        }
        Playback fresh(later);
        const QString response = run(fresh.handle, QString::fromWCharArray(snapshot));
        EXPECT_EQ(snapshotOf(response).value(QStringLiteral("cursorUtc")).toString(),
                  QStringLiteral("2030-01-01T00:00:00.000Z"))
            << "attempt " << attempt << (static_cast<void*>(fresh.handle) == static_cast<void*>(old) ? " (same address)" : "");
    }
}
