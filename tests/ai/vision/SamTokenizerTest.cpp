#include "ai/vision/SamTokenizer.h"
#include "support/ai/vision/AiSamTestPackage.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace Vantrel::AI {
namespace {

using Testing::errorOf;
using Testing::samAssetPath;

// The merge loop exactly as written down, on strings: the reference the interned version
// must match.
QStringList samTokenizerReferenceMerge(const SamTokenizer& t, const QByteArray& utf8)
{
    QStringList symbols;
    for (qsizetype i = 0; i < utf8.size(); ++i)
        symbols.append(QString(t.byteToChar[static_cast<unsigned char>(utf8.at(i))]));
    symbols.last() += QStringLiteral("</w>");
    while (symbols.size() >= 2) {
        int best = INT_MAX;
        qsizetype at = -1;
        for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
            const int rank = t.mergeRanks.value(symbols[i] + QChar(u'\0') + symbols[i + 1], -1);
            if (rank >= 0 && rank < best) {
                best = rank;
                at = i;
            }
        }
        if (at < 0)
            break;
        const QString left = symbols[at];
        const QString right = symbols[at + 1];
        for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
            if (symbols[i] == left && symbols[i + 1] == right) {
                symbols[i] += symbols[i + 1];
                symbols.removeAt(i + 1);
            }
        }
    }
    return symbols;
}

// A tokenizer document with the given vocabulary and merges.
QByteArray samTokenizerJson(const QJsonObject& vocab, const QJsonArray& merges, const char* type = "BPE",
                            const char* suffix = "</w>", int padId = 49407)
{
    const QJsonObject model{{"type", type}, {"end_of_word_suffix", suffix}, {"vocab", vocab}, {"merges", merges}};
    return QJsonDocument(QJsonObject{{"model", model}, {"padding", QJsonObject{{"pad_id", padId}}}}).toJson();
}

class SamTokenizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Testing::samAssetsArePinned())
            GTEST_SKIP() << "the build pins other SAM3 asset digests";
        m_tokenizer = loadSamTokenizer(samAssetPath("tokenizer.json"));
    }

    qint64 id(const char* token) const
    {
        const QString key = QString::fromUtf8(token);
        EXPECT_TRUE(m_tokenizer.vocabulary.contains(key)) << token;
        return m_tokenizer.vocabulary.value(key);
    }

    QList<qint64> expected(std::initializer_list<const char*> tokens) const
    {
        QList<qint64> ids{49406};
        for (const char* token : tokens)
            ids.append(id(token));
        ids.append(49407);
        while (ids.size() < 32)
            ids.append(49407);
        return ids;
    }

    QString writeTemp(const char* name, const QByteArray& bytes) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    SamTokenizer m_tokenizer;
    QTemporaryDir m_dir;
};

TEST_F(SamTokenizerTest, PromptsBecomeThirtyTwoIds)
{
    QList<qint64> mask;
    const QList<qint64> one = tokenizeSamPrompt(m_tokenizer, "red", &mask);
    EXPECT_EQ(one, expected({"red</w>"}));
    QList<qint64> oneMask(32, 0);
    oneMask[0] = oneMask[1] = oneMask[2] = 1;
    EXPECT_EQ(mask, oneMask);

    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, "Red  ROOF"), tokenizeSamPrompt(m_tokenizer, "red roof"));
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, "\tred\u00a0\u2003roof \n"), expected({"red</w>", "roof</w>"}));
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, "2024"), expected({"2</w>", "0</w>", "2</w>", "4</w>"}));
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, "roof's"), expected({"roof</w>", "'s</w>"}));
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, "red, roof!?"), expected({"red</w>", ",</w>", "roof</w>", "!", "?</w>"}));
    // Letters outside ASCII are merged from their UTF-8 bytes; composed and decomposed forms agree.
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, QString::fromUtf8("caf\u00e9")),
              tokenizeSamPrompt(m_tokenizer, QString::fromUtf8("cafe\u0301")));
    // Unmerged letters are their byte symbols.
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, "rex"), expected({"re", "x</w>"}));
}

// White space is Unicode's White_Space property: U+180E left it in Unicode 6.3
// and is a symbol of its own; a leading U+FEFF is a character of the prompt,
// not a byte order mark to drop.
TEST_F(SamTokenizerTest, WhiteSpaceIsUnicodesAndALeadingFeffStays)
{
    const auto padded = [](QList<qint64> ids) {
        while (ids.size() < 32)
            ids.append(49407);
        return ids;
    };
    // U+180E is the bytes E1 A0 8E, U+FEFF the bytes EF BB BF, each a symbol of its own.
    const qint64 red = id("red</w>");
    const qint64 roof = id("roof</w>");
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, QStringLiteral("red") + QChar(0x180E) + QStringLiteral("roof")),
              padded({49406, red, 157, 254, 492, roof, 49407}));
    // Built from code points: QString::fromUtf8 would itself drop the leading U+FEFF.
    EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, QChar(0xFEFF) + QStringLiteral("red roof")),
              padded({49406, 171, 119, 379, red, roof, 49407}));
    const char16_t whiteSpace[] = {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2005, 0x200a,
                                   0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
    for (const char16_t c : whiteSpace) {
        SCOPED_TRACE(int(c));
        EXPECT_EQ(tokenizeSamPrompt(m_tokenizer, QStringLiteral("red") + QChar(c) + QStringLiteral("roof")),
                  expected({"red</w>", "roof</w>"}));
    }
}

TEST_F(SamTokenizerTest, PromptBoundsAndMarkers)
{
    const std::string refused = "SAM3 requires a nonempty plain-text prompt of at most 4096 characters.";
    const QString exact = QStringLiteral("red") + QString(4093, QLatin1Char(' '));
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, exact); }), "no error");
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, exact + QLatin1Char(' ')); }), refused);
    for (const char* prompt : {"", " \t ", "\n", "<|startoftext|> red roof", "red <|endoftext|>", "red<|"}) {
        SCOPED_TRACE(prompt);
        EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, QString::fromUtf8(prompt)); }), refused);
    }
    // A lone "<" or "|" is ordinary text.
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, "red < roof | tree"); }), "no error");
}

TEST_F(SamTokenizerTest, ThirtyContentTokensAtMost)
{
    QList<qint64> mask;
    const QList<qint64> ids = tokenizeSamPrompt(m_tokenizer, QString("red ").repeated(30), &mask);
    ASSERT_EQ(ids.size(), 32);
    EXPECT_EQ(ids.first(), 49406);
    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ(ids[i], id("red</w>"));
    EXPECT_EQ(ids.last(), 49407);
    EXPECT_EQ(mask, QList<qint64>(32, 1));

    QList<qint64> untouched{7};
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, QString("red ").repeated(31), &untouched); }),
              "SAM3 prompt exceeds 30 content tokens; shorten it.");
    EXPECT_EQ(untouched, QList<qint64>{7});
    // Also when the over-long part is a single word.
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, QString(4096, QLatin1Char('q'))); }),
              "SAM3 prompt exceeds 30 content tokens; shorten it.");
}

TEST_F(SamTokenizerTest, InternedMergesMatchTheStringReference)
{
    const QString words[] = {
        "red", "roof", "building", "buildings", "reroof", "rrrrooooffff", "roadroad",
        QString::fromUtf8("\u00e9t\u00e9"), QString(4096, QChar(0x4e2d)), QString("ro").repeated(2048),
    };
    for (const QString& word : words) {
        SCOPED_TRACE(word.left(16).toStdString());
        const QByteArray utf8 = word.toUtf8();
        const QStringList reference = samTokenizerReferenceMerge(m_tokenizer, utf8);
        // The prompt's ids are the reference symbols' ids when the word fits in 30 tokens.
        if (reference.size() <= 30) {
            const QList<qint64> ids = tokenizeSamPrompt(m_tokenizer, word);
            QList<qint64> want{49406};
            for (const QString& symbol : reference)
                want.append(m_tokenizer.vocabulary.value(symbol));
            want.append(49407);
            while (want.size() < 32)
                want.append(49407);
            EXPECT_EQ(ids, want);
        } else {
            EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(m_tokenizer, word); }),
                      "SAM3 prompt exceeds 30 content tokens; shorten it.");
        }
    }
}

TEST_F(SamTokenizerTest, AssetFilesArePinned)
{
    EXPECT_EQ(errorOf([&] { loadSamTokenizer(m_dir.path() + "/absent.json"); }), "Cannot open SAM3 tokenizer.");
    const QByteArray asset = Testing::samReadAll(samAssetPath("tokenizer.json"));
    EXPECT_EQ(errorOf([&] { loadSamTokenizer(writeTemp("space.json", asset + ' ')); }),
              "Unsupported SAM3 tokenizer asset; revalidate a new profile before use.");
    QByteArray flipped = asset;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    EXPECT_EQ(errorOf([&] { loadSamTokenizer(writeTemp("flipped.json", flipped)); }),
              "Unsupported SAM3 tokenizer asset; revalidate a new profile before use.");
    EXPECT_EQ(errorOf([&] { loadSamTokenizer(writeTemp("limit.json", asset + QByteArray(8388608 - asset.size(), ' '))); }),
              "Unsupported SAM3 tokenizer asset; revalidate a new profile before use.");
    EXPECT_EQ(errorOf([&] { loadSamTokenizer(writeTemp("over.json", asset + QByteArray(8388609 - asset.size(), ' '))); }),
              "SAM3 tokenizer exceeds the profile size limit.");

    const QString processor = m_dir.path() + "/processor";
    QDir().mkpath(processor);
    EXPECT_EQ(errorOf([&] { checkSamProcessorConfiguration(processor); }), "Cannot read SAM3 processor configuration.");
    const QByteArray config = Testing::samReadAll(samAssetPath("processor_config.json"));
    writeTemp("processor/processor_config.json", config);
    EXPECT_EQ(errorOf([&] { checkSamProcessorConfiguration(processor); }), "no error");
    writeTemp("processor/processor_config.json", config + '\n');
    EXPECT_EQ(errorOf([&] { checkSamProcessorConfiguration(processor); }),
              "Unsupported SAM3 text preprocessing profile.");
    writeTemp("processor/processor_config.json", config + QByteArray(1048575 - config.size(), ' '));
    EXPECT_EQ(errorOf([&] { checkSamProcessorConfiguration(processor); }),
              "Unsupported SAM3 text preprocessing profile.");
    writeTemp("processor/processor_config.json", config + QByteArray(1048576 - config.size(), ' '));
    EXPECT_EQ(errorOf([&] { checkSamProcessorConfiguration(processor); }), "Cannot read SAM3 processor configuration.");
}

TEST_F(SamTokenizerTest, ByteCharactersAreFixed)
{
    EXPECT_EQ(m_tokenizer.byteToChar[0], QChar(0x100));
    EXPECT_EQ(m_tokenizer.byteToChar[32], QChar(0x120));
    EXPECT_EQ(m_tokenizer.byteToChar[33], QChar('!'));
    EXPECT_EQ(m_tokenizer.byteToChar[127], QChar(0x121));
    EXPECT_EQ(m_tokenizer.byteToChar[160], QChar(0x142));
    EXPECT_EQ(m_tokenizer.byteToChar[173], QChar(0x143));
    EXPECT_EQ(m_tokenizer.byteToChar[174], QChar(174));
    EXPECT_EQ(m_tokenizer.byteToChar[255], QChar(255));
    EXPECT_EQ(m_tokenizer.mergeRanks.value(QStringLiteral("r") + QChar(u'\0') + QStringLiteral("e"), -1), 0);
}

TEST(SamTokenizerParseTest, ProfileAndMergeRules)
{
    const std::string profile = "Unsupported SAM3 tokenizer profile.";
    const QJsonObject vocab{{"a", 1}, {"a</w>", 2}, {"aa", 3}, {"aa</w>", 4}, {"b</w>", "x"}};
    EXPECT_EQ(errorOf([&] { parseSamTokenizer("not json"); }), profile);
    EXPECT_EQ(errorOf([&] { parseSamTokenizer(samTokenizerJson(vocab, {}, "WordPiece")); }), profile);
    EXPECT_EQ(errorOf([&] { parseSamTokenizer(samTokenizerJson(vocab, {}, "BPE", "")); }), profile);
    EXPECT_EQ(errorOf([&] { parseSamTokenizer(samTokenizerJson(vocab, {}, "BPE", "</w>", 0)); }), profile);

    // Lowest rank first, leftmost on ties, left to right without reusing a merged symbol.
    const SamTokenizer t =
        parseSamTokenizer(samTokenizerJson(vocab, QJsonArray{QJsonArray{"a", "a"}, QJsonArray{"a", "a</w>"}}));
    EXPECT_EQ(t.vocabulary.value("b</w>", -1), 0); // a value that is not a number reads as 0
    const auto padded = [](QList<qint64> content) {
        QList<qint64> ids{49406};
        ids += content;
        while (ids.size() < 32)
            ids.append(49407);
        return ids;
    };
    EXPECT_EQ(tokenizeSamPrompt(t, "aaa"), padded({3, 2}));
    EXPECT_EQ(tokenizeSamPrompt(t, "aa"), padded({4}));
    EXPECT_EQ(tokenizeSamPrompt(t, "aaaa"), padded({3, 4}));
    // A repeated pair keeps its later rank, so (a, a</w>) now goes first.
    const SamTokenizer repeated = parseSamTokenizer(samTokenizerJson(
        vocab, QJsonArray{QJsonArray{"a", "a"}, QJsonArray{"a", "a</w>"}, QJsonArray{"a", "a"}}));
    EXPECT_EQ(repeated.mergeRanks.value(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("a")), 2);
    EXPECT_EQ(tokenizeSamPrompt(repeated, "aaa"), padded({1, 4}));
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(t, "ac"); }), "Unsupported token in SAM3 prompt.");
    EXPECT_EQ(errorOf([&] { tokenizeSamPrompt(t, "a c"); }), "Unsupported token in SAM3 prompt.");
}

} // namespace
} // namespace Vantrel::AI
