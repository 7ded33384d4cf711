// Feeds arbitrary bytes to the SAM3 tokenizer parser (the loader past its digest check) and
// tokenizes a fixed prompt with whatever it accepts.
#include "ai/vision/SamTokenizer.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel::AI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SamTokenizer tokenizer;
    try {
        tokenizer = parseSamTokenizer(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    try {
        QList<qint64> mask;
        if (tokenizeSamPrompt(tokenizer, QStringLiteral("Red roof 2024"), &mask).size() != 32 || mask.size() != 32)
            std::abort();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
