// Feeds arbitrary wchar_t text to the synchronous request parser and the raster inference
// request reader (no run). Only standard exceptions may come out of either.
#include "ai/interop/InteropCall.h"
#include "ai/interop/RasterInferenceDocument.h"

#include <QJsonObject>

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Whole wchar_t units; the C function reads up to the first NUL.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (size >= sizeof(wchar_t))
        std::memcpy(text.data(), data, (size / sizeof(wchar_t)) * sizeof(wchar_t));
    QJsonObject request;
    try {
        request = Vantrel::AI::parseRequestObject(text.data());
    } catch (const std::invalid_argument&) {
        return 0;
    }
    try {
        (void)Vantrel::AI::readRasterInferenceRequest(request);
    } catch (const std::exception&) {
    }
    (void)Vantrel::AI::readClassPalette(request.value(QStringLiteral("classPalette")));
    return 0;
}
