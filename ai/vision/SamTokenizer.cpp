#include "ai/vision/SamTokenizer.h"

#include "ai/runtime/AiSha256.h"
#include "core/foundation/serialization/JsonText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <climits>
#include <stdexcept>

#ifndef VANTREL_SAM3_TOKENIZER_SHA256
#error "VANTREL_SAM3_TOKENIZER_SHA256 is set by the build"
#endif
#ifndef VANTREL_SAM3_PROCESSOR_SHA256
#error "VANTREL_SAM3_PROCESSOR_SHA256 is set by the build"
#endif

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamTokenizerLimit = 8388608;
constexpr qint64 kSamProcessorLimit = 1048576;

[[noreturn]] void samTokenizerFail(const char* message)
{
    throw std::invalid_argument(message);
}

std::array<QChar, 256> samByteToChar()
{
    std::array<QChar, 256> table{};
    char16_t next = 0x100;
    for (int b = 0; b < 256; ++b) {
        const bool same = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
        table[static_cast<std::size_t>(b)] = same ? QChar(static_cast<char16_t>(b)) : QChar(next++);
    }
    return table;
}

int samInternSymbol(SamTokenizer& t, const QString& text)
{
    const auto found = t.symbolIds.constFind(text);
    if (found != t.symbolIds.constEnd())
        return found.value();
    const int id = static_cast<int>(t.symbolTexts.size());
    t.symbolIds.insert(text, id);
    t.symbolTexts.push_back(text);
    return id;
}

std::uint64_t samPairKey(int left, int right)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
}

// The characters of Unicode's White_Space property, spelled out: the pattern
// engine's \s also takes U+180E, which left that property in Unicode 6.3.
#define VANTREL_SAM_WHITE_SPACE \
    "\\x{0009}-\\x{000D}\\x{0020}\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

const QRegularExpression& samWordPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("'s|'t|'re|'ve|'m|'ll|'d|[\\p{L}]+|[\\p{N}]|[^" VANTREL_SAM_WHITE_SPACE "\\p{L}\\p{N}]+"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& samSpacePattern()
{
    static const QRegularExpression pattern(QStringLiteral("[" VANTREL_SAM_WHITE_SPACE "]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

#undef VANTREL_SAM_WHITE_SPACE

QByteArray samReadPinned(const QString& path, qint64 limit, bool limitInclusive, const char* openMessage,
                         const char* sizeMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        samTokenizerFail(openMessage);
    const auto tooLarge = [&](qint64 size) { return limitInclusive ? size > limit : size >= limit; };
    if (tooLarge(file.size()))
        samTokenizerFail(sizeMessage);
    // Bounded even when the file grows under us.
    const QByteArray bytes = file.read(limit + 1);
    if (tooLarge(bytes.size()))
        samTokenizerFail(sizeMessage);
    return bytes;
}

// One word through the merge loop: symbols carry interned ids (unknown symbols negative ids
// into `unknown`), and each adjacent pair keeps its looked-up rank, so a round only looks up
// the pairs next to a merge.
void samMergeWord(const SamTokenizer& t, const QByteArray& utf8, QStringList& out)
{
    std::vector<int> ids;
    std::vector<QString> unknown;
    ids.reserve(static_cast<std::size_t>(utf8.size()));
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        QString text(t.byteToChar[static_cast<unsigned char>(utf8.at(i))]);
        if (i + 1 == utf8.size())
            text += QStringLiteral("</w>");
        const auto found = t.symbolIds.constFind(text);
        if (found != t.symbolIds.constEnd()) {
            ids.push_back(found.value());
        } else {
            unknown.push_back(text);
            ids.push_back(-static_cast<int>(unknown.size()));
        }
    }
    const auto lookUp = [&](int left, int right) {
        if (left < 0 || right < 0)
            return SamTokenizer::Merge{-1, -1};
        const auto found = t.pairMerges.constFind(samPairKey(left, right));
        return found == t.pairMerges.constEnd() ? SamTokenizer::Merge{-1, -1} : found.value();
    };
    std::vector<SamTokenizer::Merge> pairs;
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        pairs.push_back(lookUp(ids[i], ids[i + 1]));

    std::vector<int> nextIds;
    std::vector<std::size_t> origin;
    std::vector<SamTokenizer::Merge> nextPairs;
    while (ids.size() >= 2) {
        std::size_t best = 0;
        int bestRank = INT_MAX;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i].rank >= 0 && pairs[i].rank < bestRank) {
                bestRank = pairs[i].rank;
                best = i;
            }
        }
        if (bestRank == INT_MAX)
            break;
        const int left = ids[best];
        const int right = ids[best + 1];
        const int merged = pairs[best].merged;
        nextIds.clear();
        origin.clear();
        // origin holds the old index of a kept symbol, or SIZE_MAX for a merged one.
        for (std::size_t p = 0; p < ids.size();) {
            if (p + 1 < ids.size() && ids[p] == left && ids[p + 1] == right) {
                nextIds.push_back(merged);
                origin.push_back(SIZE_MAX);
                p += 2;
            } else {
                nextIds.push_back(ids[p]);
                origin.push_back(p);
                ++p;
            }
        }
        nextPairs.clear();
        for (std::size_t j = 0; j + 1 < nextIds.size(); ++j) {
            const bool kept = origin[j] != SIZE_MAX && origin[j + 1] != SIZE_MAX && origin[j + 1] == origin[j] + 1;
            nextPairs.push_back(kept ? pairs[origin[j]] : lookUp(nextIds[j], nextIds[j + 1]));
        }
        ids.swap(nextIds);
        pairs.swap(nextPairs);
    }
    for (const int id : ids)
        out.append(id >= 0 ? t.symbolTexts[static_cast<std::size_t>(id)] : unknown[static_cast<std::size_t>(-id - 1)]);
}

} // namespace

QString samPinnedTokenizerSha256()
{
    return QStringLiteral(VANTREL_SAM3_TOKENIZER_SHA256);
}

QString samPinnedProcessorSha256()
{
    return QStringLiteral(VANTREL_SAM3_PROCESSOR_SHA256);
}

SamTokenizer loadSamTokenizer(const QString& path)
{
    const QByteArray bytes = samReadPinned(path, kSamTokenizerLimit, true, "Cannot open SAM3 tokenizer.",
                                           "SAM3 tokenizer exceeds the profile size limit.");
    if (AiSha256::ofBytes(bytes) != samPinnedTokenizerSha256())
        samTokenizerFail("Unsupported SAM3 tokenizer asset; revalidate a new profile before use.");
    return parseSamTokenizer(bytes);
}

SamTokenizer parseSamTokenizer(const QByteArray& bytes)
{
    // A parse failure leaves an empty object, which fails the profile check.
    const QJsonObject root = Vantrel::Core::Serialization::JsonText::parse(bytes).object();
    const QJsonObject model = root.value(QLatin1String("model")).toObject();
    const QJsonValue padId = root.value(QLatin1String("padding")).toObject().value(QLatin1String("pad_id"));
    if (model.value(QLatin1String("type")) != QJsonValue(QStringLiteral("BPE"))
        || model.value(QLatin1String("end_of_word_suffix")) != QJsonValue(QStringLiteral("</w>"))
        || !padId.isDouble() || padId.toDouble() != static_cast<double>(kSamEndTokenId))
        samTokenizerFail("Unsupported SAM3 tokenizer profile.");

    SamTokenizer t;
    const QJsonObject vocab = model.value(QLatin1String("vocab")).toObject();
    t.vocabulary.reserve(vocab.size());
    for (auto it = vocab.constBegin(); it != vocab.constEnd(); ++it)
        t.vocabulary.insert(it.key(), it.value().toInt(0));

    const QJsonArray merges = model.value(QLatin1String("merges")).toArray();
    t.mergeRanks.reserve(merges.size());
    for (qsizetype r = 0; r < merges.size(); ++r) {
        const QJsonArray pair = merges.at(r).toArray();
        const QString left = pair.at(0).toString();
        const QString right = pair.at(1).toString();
        const int rank = static_cast<int>(r);
        t.mergeRanks.insert(left + QChar(u'\0') + right, rank);
        const int leftId = samInternSymbol(t, left);
        const int rightId = samInternSymbol(t, right);
        const int mergedId = samInternSymbol(t, left + right);
        t.pairMerges.insert(samPairKey(leftId, rightId), SamTokenizer::Merge{rank, mergedId});
    }
    t.byteToChar = samByteToChar();
    return t;
}

void checkSamProcessorConfiguration(const QString& processorDirectory)
{
    const QByteArray bytes = samReadPinned(processorDirectory + QStringLiteral("/processor_config.json"),
                                           kSamProcessorLimit, false, "Cannot read SAM3 processor configuration.",
                                           "Cannot read SAM3 processor configuration.");
    if (AiSha256::ofBytes(bytes) != samPinnedProcessorSha256())
        samTokenizerFail("Unsupported SAM3 text preprocessing profile.");
}

QList<qint64> tokenizeSamPrompt(const SamTokenizer& tokenizer, const QString& prompt, QList<qint64>* attentionMask)
{
    if (prompt.trimmed().isEmpty() || prompt.size() > kSamMaximumPromptLength || prompt.contains(QLatin1String("<|")))
        samTokenizerFail("SAM3 requires a nonempty plain-text prompt of at most 4096 characters.");
    // The UTF-8 round trip turns unpaired surrogates into replacement characters, which the
    // word pattern can match; every valid text passes through unchanged, a leading U+FEFF
    // included (a plain fromUtf8 would take it for a byte order mark and drop it).
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(prompt.normalized(QString::NormalizationForm_C).toLower().toUtf8());
    text.replace(samSpacePattern(), QStringLiteral(" "));

    QList<qint64> ids{kSamStartTokenId};
    QStringList symbols;
    QRegularExpressionMatchIterator words = samWordPattern().globalMatch(text);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        symbols.clear();
        samMergeWord(tokenizer, word.captured(0).toUtf8(), symbols);
        for (const QString& symbol : symbols) {
            const auto found = tokenizer.vocabulary.constFind(symbol);
            if (found == tokenizer.vocabulary.constEnd())
                samTokenizerFail("Unsupported token in SAM3 prompt.");
            ids.append(found.value());
        }
        if (ids.size() > kSamMaximumContentTokens + 1)
            samTokenizerFail("SAM3 prompt exceeds 30 content tokens; shorten it.");
    }
    ids.append(kSamEndTokenId);
    if (attentionMask) {
        QList<qint64> mask(kSamSequenceLength, 0);
        for (qsizetype i = 0; i < ids.size(); ++i)
            mask[i] = 1;
        *attentionMask = mask;
    }
    while (ids.size() < kSamSequenceLength)
        ids.append(kSamEndTokenId);
    return ids;
}

} // namespace Vantrel::AI
