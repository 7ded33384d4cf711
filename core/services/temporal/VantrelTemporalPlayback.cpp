#include "core/services/temporal/VantrelTemporalPlayback.h"

#include "core/foundation/operations/InteropKeptResponse.h"
#include "core/services/temporal/ServiceInterop.h"
#include "core/services/temporal/TemporalJson.h"
#include "core/services/temporal/TemporalPlaybackController.h"

#include <QJsonArray>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace Vantrel::Core::Temporal;
using Vantrel::Core::Interop::copyTextToWide;
using Vantrel::Core::Interop::textFromWide;

namespace {

struct TemporalPlaybackFamily;
using Boundary = ServiceInterop<TemporalPlaybackFamily>;

// The serial tells a controller from a later one that the allocator placed at
// the same address, so a kept response never answers for the wrong controller.
struct PlaybackHandle
{
    TemporalPlaybackController controller;
    std::uint64_t serial = 0;
};

std::atomic<std::uint64_t> nextSerial{1};

using KeptResponse = Vantrel::Core::Interop::InteropKeptResponse<TemporalPlaybackFamily>;

PlaybackHandle* handleOf(VantrelTemporalPlayback* controller)
{
    return reinterpret_cast<PlaybackHandle*>(controller);
}

std::int64_t integerMember(const QJsonObject& object, const char* key, std::int64_t fallback)
{
    return object.value(QLatin1String(key)).toInteger(fallback);
}

TemporalPlaybackOptions optionsFrom(const QJsonObject& object)
{
    TemporalPlaybackOptions options;
    options.extent.start = TemporalJson::parseUtc(object.value(QLatin1String("startUtc")).toString());
    options.extent.end = TemporalJson::parseUtc(object.value(QLatin1String("endUtc")).toString());
    options.frameStepMilliseconds = integerMember(object, "frameStepMilliseconds", 1000);
    options.windowMilliseconds = integerMember(object, "windowMilliseconds", 1000);
    options.frameBudgetMilliseconds = integerMember(object, "frameBudgetMilliseconds", 16);
    options.loop = object.value(QLatin1String("loop")).toBool(false);
    return options;
}

QString runCommand(TemporalPlaybackController& controller, const QString& commandText)
{
    const QJsonObject command = TemporalJson::readObject(commandText).value_or(QJsonObject());
    const QString name = command.value(QLatin1String("command")).toString();
    QJsonObject response;
    if (name == QLatin1String("setLayers")) {
        QList<QString> ids;
        for (const QJsonValue& id : command.value(QLatin1String("layerIds")).toArray())
            ids.append(id.toString());
        controller.setLayers(ids);
    } else if (name == QLatin1String("play")) {
        controller.play();
    } else if (name == QLatin1String("pause")) {
        controller.pause();
    } else if (name == QLatin1String("seek")) {
        controller.seek(TemporalJson::parseUtc(command.value(QLatin1String("cursorUtc")).toString()));
    } else if (name == QLatin1String("beginFrame")) {
        response.insert(QLatin1String("request"), controller.beginFrame().toJson());
    } else if (name == QLatin1String("submitLayerFrame")) {
        const bool committed = controller.submitLayerFrame(
            static_cast<std::uint64_t>(integerMember(command, "generation", 0)),
            command.value(QLatin1String("layerId")).toString(), command.value(QLatin1String("ready")).toBool(false),
            integerMember(command, "elapsedMilliseconds", 0));
        response.insert(QLatin1String("committed"), committed);
    } else if (name != QLatin1String("snapshot")) {
        throw std::invalid_argument("Unknown temporal playback command.");
    }
    response.insert(QLatin1String("snapshot"), controller.snapshot().toJson());
    return TemporalJson::compact(response);
}

int command(VantrelTemporalPlayback* controller, const wchar_t* commandJson, wchar_t* buffer, int capacity)
{
    PlaybackHandle* handle = handleOf(controller);
    QString commandText;
    try {
        commandText = textFromWide(commandJson);
    } catch (...) {
        KeptResponse::dropFor(handle);
        throw;
    }
    if (!handle)
        throw std::invalid_argument("Temporal playback controller is null.");
    return KeptResponse::call(handle, handle->serial, commandText, buffer, capacity,
                              [&] { return runCommand(handle->controller, commandText); });
}

} // namespace

extern "C" {

VantrelTemporalPlayback* VantrelTemporalPlayback_Create(const wchar_t* optionsJson)
{
    return Boundary::guarded(static_cast<VantrelTemporalPlayback*>(nullptr), [&] {
        const QJsonObject options = TemporalJson::readObject(textFromWide(optionsJson)).value_or(QJsonObject());
        auto handle = std::make_unique<PlaybackHandle>(
            PlaybackHandle{TemporalPlaybackController(optionsFrom(options)), nextSerial.fetch_add(1)});
        return reinterpret_cast<VantrelTemporalPlayback*>(handle.release());
    });
}

int VantrelTemporalPlayback_CommandJson(VantrelTemporalPlayback* controller, const wchar_t* commandJson,
                                        wchar_t* buffer, int capacity)
{
    return Boundary::guarded(-1, [&] { return command(controller, commandJson, buffer, capacity); });
}

void VantrelTemporalPlayback_Destroy(VantrelTemporalPlayback* controller)
{
    PlaybackHandle* handle = handleOf(controller);
    KeptResponse::dropFor(handle);
    delete handle;
}

int VantrelTemporalPlayback_LastError(wchar_t* buffer, int capacity)
{
    return Boundary::lastError(buffer, capacity);
}

} // extern "C"
