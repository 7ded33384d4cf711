// Feeds arbitrary text (read as UTF-8) to the registry's resolve C function. A failure must
// leave the buffer untouched and set an error; a success must fit the reported length.
#include "ai/runtime/VantrelAiModelRegistry.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <wchar.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<wchar_t> request(static_cast<std::size_t>(text.size()) + 1, L'\0');
    request.resize(static_cast<std::size_t>(text.toWCharArray(request.data())) + 1);
    request.back() = L'\0';

    const int length = VantrelAiModelRegistry_ResolveJson(request.data(), nullptr, 0);
    std::vector<wchar_t> buffer(64, L'#');
    const int again = VantrelAiModelRegistry_ResolveJson(request.data(), buffer.data(), static_cast<int>(buffer.size()));
    if (again != length)
        std::abort();
    const int errorLength = VantrelAiModelRegistry_LastError(nullptr, 0);
    if (length < 0) {
        for (const wchar_t c : buffer) {
            if (c != L'#')
                std::abort();
        }
        if (errorLength <= 0)
            std::abort();
    } else {
        if (errorLength != 0 || buffer[std::min<std::size_t>(buffer.size() - 1, static_cast<std::size_t>(length))] != L'\0')
            std::abort();
    }
    return 0;
}
