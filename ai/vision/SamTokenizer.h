#pragma once

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace Vantrel::AI {

// The byte-level BPE state of a text-profile SAM3 package, built once and read-only after.
struct VANTREL_AI_EXPORT SamTokenizer
{
    // Token text to id, from "model"."vocab".
    QHash<QString, int> vocabulary;
    // Left symbol, U+0000, right symbol to the pair's position in "model"."merges".
    QHash<QString, int> mergeRanks;
    // The character that stands for each byte value in token texts.
    std::array<QChar, 256> byteToChar{};

    // The same merges over interned symbols, so that a merge round looks pairs up without
    // building strings: every merge side and result has an id; a pair key is
    // (left id << 32 | right id) and maps to its rank and the merged symbol's id.
    struct Merge
    {
        int rank = 0;
        int merged = 0;
    };
    QHash<QString, int> symbolIds;
    std::vector<QString> symbolTexts;
    QHash<std::uint64_t, Merge> pairMerges;
};

// Fixed constants of the text profile.
inline constexpr int kSamSequenceLength = 32;
inline constexpr qint64 kSamStartTokenId = 49406;
inline constexpr qint64 kSamEndTokenId = 49407;
inline constexpr int kSamMaximumContentTokens = 30;
inline constexpr qsizetype kSamMaximumPromptLength = 4096;

// The SHA-256 digests the tokenizer and processor configuration must have; set when the
// library is configured.
VANTREL_AI_EXPORT QString samPinnedTokenizerSha256();
VANTREL_AI_EXPORT QString samPinnedProcessorSha256();

// Reads "tokenizer.json" (8 MiB at most, pinned digest). Throws std::invalid_argument.
VANTREL_AI_EXPORT SamTokenizer loadSamTokenizer(const QString& path);
// The part of loadSamTokenizer after the digest check: parses the bytes and checks the
// profile. Internal; exported for tests.
VANTREL_AI_EXPORT SamTokenizer parseSamTokenizer(const QByteArray& bytes);
// Opens the processor directory's "processor_config.json" (below 1 MiB) and checks its
// pinned digest. Throws std::invalid_argument.
VANTREL_AI_EXPORT void checkSamProcessorConfiguration(const QString& processorDirectory);

// The 32 token ids of a prompt; the mask, when given, receives 1 for the start, content
// and end tokens and 0 for padding. Throws std::invalid_argument.
VANTREL_AI_EXPORT QList<qint64> tokenizeSamPrompt(const SamTokenizer& tokenizer, const QString& prompt,
                                                  QList<qint64>* attentionMask = nullptr);

} // namespace Vantrel::AI
