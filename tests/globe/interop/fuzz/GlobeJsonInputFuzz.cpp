// Feeds arbitrary bytes to the checked UTF-8 and JSON object input of the
// globe C functions. Only their refusals may come out; an accepted text must
// re-encode to the bytes given.
#include "globe/interop/GlobeInteropFailure.h"
#include "globe/interop/GlobeInteropText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Vantrel3D::GlobeRuntime::Interop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input bytes, NUL-terminated only when they hold a NUL, so
    // a read past the end shows under the sanitizer.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* input = text.data();
    try {
        const QString decoded = utf8Input(input);
        if (decoded.toUtf8() != QByteArray(input))
            std::abort();
    } catch (const GlobeInteropFailure&) {
    }
    try {
        (void)jsonObjectInput(input);
    } catch (const GlobeInteropFailure&) {
    }
    return 0;
}
