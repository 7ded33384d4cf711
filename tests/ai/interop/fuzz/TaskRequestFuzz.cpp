// Feeds arbitrary bytes to the task request reader, the start checks and the SAM3 prompt
// check (in both modes). Only the standard exceptions of those checks may come out.
#include "ai/interop/Sam3TaskRequest.h"
#include "ai/interop/TaskRequest.h"

#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void validateSam3As(QJsonObject request, const char* kind)
{
    request.insert(QStringLiteral("task"), QLatin1StringView(kind));
    try {
        Vantrel::AI::validateSam3Request(request);
    } catch (const std::runtime_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The C function reads a NUL-terminated text: an embedded NUL ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    QJsonObject request;
    try {
        request = Vantrel::AI::parseTaskRequest(text.c_str());
    } catch (const std::invalid_argument&) {
        return 0;
    }
    try {
        Vantrel::AI::checkTaskRequest(request);
    } catch (const std::exception&) {
    }
    validateSam3As(request, "sam3-text");
    validateSam3As(request, "sam3-tracker");
    (void)Vantrel::AI::taskDeadlineMilliseconds(request);
    (void)Vantrel::AI::taskIntraOpThreads(request, 4);
    return 0;
}
