// Tokenizes arbitrary UTF-16 text (unpaired surrogates included) with the committed test
// tokenizer: either 32 ids with a matching mask, or a clear refusal.
#include "ai/vision/SamTokenizer.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel::AI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const SamTokenizer tokenizer = [] {
        QFile file(QStringLiteral(VANTREL_TEST_SAM3_ASSETS "/tokenizer.json"));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        return parseSamTokenizer(file.readAll());
    }();
    const QString prompt(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    try {
        QList<qint64> mask;
        const QList<qint64> ids = tokenizeSamPrompt(tokenizer, prompt, &mask);
        if (ids.size() != 32 || mask.size() != 32 || ids.first() != kSamStartTokenId || mask.first() != 1)
            std::abort();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
