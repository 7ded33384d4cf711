// The tokeniser must split a file exactly as a text-mode QTextStream reading
// it line by line would; the reference below is that plain reading.
#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using Vantrel::Formats::Tests::TemporaryFolderTest;
using Vantrel::Formats::Tests::writeTextFile;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroupReader;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroups;

struct StreamGroup {
    int code = 0;
    QString value;
};

QList<StreamGroup> readWithTextStream(const QString& path)
{
    QList<StreamGroup> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString codeLine = stream.readLine();
        if (stream.atEnd())
            break;
        bool ok = false;
        const int code = codeLine.trimmed().toInt(&ok, 10);
        const QString valueLine = stream.readLine();
        if (ok)
            groups.append(StreamGroup{code, valueLine.trimmed()});
    }
    return groups;
}

std::string describe(const QList<StreamGroup>& groups)
{
    std::string text;
    for (const StreamGroup& group : groups)
        text += std::to_string(group.code) + "=[" + group.value.toStdString() + "] ";
    return text;
}

std::string describe(const DxfGroups& groups)
{
    std::string text;
    for (qsizetype i = 0; i < groups.size(); ++i)
        text += std::to_string(groups.code(i)) + "=[" + groups.value(i).toStdString() + "] ";
    return text;
}

class DxfGroupReaderTest : public TemporaryFolderTest {
protected:
    void expectSameAsTextStream(const QByteArray& content)
    {
        const QString file = path(QStringLiteral("groups.dxf"));
        ASSERT_TRUE(writeTextFile(file, content));
        const std::string expected = describe(readWithTextStream(file));
        EXPECT_EQ(describe(DxfGroupReader::readFile(file)), expected) << content.toHex().toStdString();
        // Value offsets split into blocks as in files past 4 GiB, here every 4 bytes.
        EXPECT_EQ(describe(DxfGroupReader::readFile(file, 2)), expected) << content.toHex().toStdString();

        // Any split into chunks gives the same groups.
        DxfGroupReader reader;
        for (qsizetype at = 0; at < content.size(); at += 3)
            reader.addBytes(QByteArrayView(content).sliced(at, std::min<qsizetype>(3, content.size() - at)));
        EXPECT_EQ(describe(reader.finish()), expected) << content.toHex().toStdString();
    }
};

TEST_F(DxfGroupReaderTest, MatchesATextStreamOnAwkwardLines)
{
    const QByteArray cases[] = {
        "",
        "0\nSECTION\n",
        "0\nSECTION",
        "0\nSECTION\n2",
        "0\nSECTION\n\n",
        " 10 \n 1.5 \n\t20\t\n2\n",
        "x\n10\n20\n2\n",
        "+10\n1\n-5\nv\n010\nw\n+\nz\n-\nz\n1 0\nz\n",
        "2147483647\na\n2147483648\nb\n-2147483648\nc\n-2147483649\nd\n99999999999999999999\ne\n",
        "1\r0\nv\r\nw\r\n",
        "10\r\n1\r\n20\r\n\r\n",
        "\r\n\r\n10\n5\n\r",
        "\xEF\xBB\xBF" "10\n5\n",
        "\xEF\xBB\xBF",
        "1\n\xEF\xBB\xBFx\n",
        "10\n\xC2\xA0value\xE3\x80\x80\n\xC2\xA0" "20\xC2\xA0\n2\n",
        "10\n\xFF\xFE" "broken\n\xE2\x82\n7\n",
        QByteArray("10\n\0a\n20\n\0\n", 11),
        "\xD9\xA3\nArabic digit\n1\n\n",
        "\n\n\n\n",
    };
    for (const QByteArray& content : cases)
        expectSameAsTextStream(content);
}

TEST_F(DxfGroupReaderTest, MatchesATextStreamOnSeededNoise)
{
    const QByteArray fragments[] = {"0", "10", " ", "\n", "\r", "\r\n", "-", "+", "SECTION", "\xC2\xA0", "\xEF\xBB\xBF",
                                 "1.5", "\xE2", "\t", "99999999999", "x"};
    std::mt19937 random(16);
    std::uniform_int_distribution<int> pick(0, int(std::size(fragments)) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 300; ++round) {
        QByteArray content;
        for (int n = length(random); n > 0; --n)
            content += fragments[pick(random)];
        expectSameAsTextStream(content);
        if (HasFailure())
            return;
    }
}

TEST_F(DxfGroupReaderTest, ReadsLinesLongerThanAReadChunk)
{
    const QByteArray longValue(3 * 1024 * 1024 + 17, 'a');
    expectSameAsTextStream("1\n" + longValue + "\n10\n2.5\n");
    EXPECT_EQ(DxfGroupReader::readBytes("1\n" + longValue + "\n").value(0).size(), longValue.size());
    // Blocks of 1 MiB: the long value spans several, groups after it land in a later one.
    const DxfGroups blocks = DxfGroupReader::readBytes("1\n" + longValue + "\n10\n2.5\n5\nend\n", 20);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks.value(0).size(), longValue.size());
    EXPECT_EQ(blocks.value(1), QStringLiteral("2.5"));
    EXPECT_EQ(blocks.value(2), QStringLiteral("end"));
}

TEST_F(DxfGroupReaderTest, ReadsFilesWithMoreGroupsThanFitTwoMiB)
{
    // 300,000 groups: the group list (8 bytes each) passes 2 MiB.
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content += QByteArray::number(i % 1000) + "\nv" + QByteArray::number(i) + "\n";
    const QString file = path(QStringLiteral("many.dxf"));
    ASSERT_TRUE(writeTextFile(file, content));
    const DxfGroups groups = DxfGroupReader::readFile(file);
    ASSERT_EQ(groups.size(), 300000);
    for (const int i : {0, 1, 131071, 262144, 299999}) {
        EXPECT_EQ(groups.code(i), i % 1000);
        EXPECT_EQ(groups.value(i), QStringLiteral("v%1").arg(i));
    }
}

// Numbers, ints, names ignoring case and upper-cased types read from the
// bytes must equal what Qt makes of the decoded value, as the reader always did.
TEST(DxfGroupValuesTest, ReadLikeQtOnTheDecodedValue)
{
    QByteArrayList values = {
        "0", "-0", "+0", "0.0", "-0.000", "+1.5", ".5", "1.", "-.25", "007.250", "1e5", "1E+05", "2.5e-3", "1e-320",
        "4.9406564584124654e-324", "2.2250738585072014e-308", "2.2250738585072011e-308", "1.7976931348623157e308",
        "1.7976931348623159e308", "1e400", "-1e400", "1e-400", "1e99999", "1e0000000000000001", "1,5", "0x1p3", "0x10",
        "nan", "NaN", "-nan", "inf", "+inf", "-inf", "Infinity", "1e", "e5", "--1", "1 2", "1_000", "\xD9\xA1\xD9\xA2",
        "\xEF\xBC\x91", "\xC2\xA0" "12" "\xC2\xA0", "\xE3\x80\x80-7.5", "12\xE2\x80\x83", "1.5\xFF", "", "   ",
        "\t3.5\v", "99999999999999999999999", "2147483647", "2147483648", "-2147483648", "-2147483649", "1.0e+0000",
        "3.14159265358979323846264338327950288419716939937510", "000000000000000000000000000000000000000000001.5",
        "section", "SECTION", "Section ", "\xC5\xBF" "ection", "l\xC4\xB1ne", "lwpolyline", "\xE2\x84\xAA",
        "stra\xC3\x9F" "e", "ENTITIES", "entities", "endsec", "vertex"};
    std::mt19937 random(126);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto digits = [&](int count) {
        QByteArray text;
        for (int k = 0; k < count; ++k)
            text += char('0' + (pick(3) == 0 ? 0 : pick(10)));
        return text;
    };
    for (int n = 0; n < 4000; ++n) {
        static const char* const signs[] = {"", "", "-", "+"};
        QByteArray text = signs[pick(4)] + digits(pick(22));
        if (pick(2) == 0)
            text += "." + digits(pick(22));
        if (pick(3) == 0)
            text += QByteArray(pick(2) == 0 ? "e" : "E") + signs[pick(4)] + digits(pick(6));
        values.append(QByteArray(pick(4) == 0 ? " " : "") + text + QByteArray(pick(4) == 0 ? "\t" : ""));
    }
    QByteArray content;
    for (const QByteArray& value : values)
        content += "10\n" + value + "\n";
    const DxfGroups groups = DxfGroupReader::readBytes(content);
    ASSERT_EQ(groups.size(), values.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(values[i].toHex().toStdString());
        const QString text = groups.value(i);
        bool ok = false;
        const double expected = text.toDouble(&ok);
        double value = 0.0;
        ASSERT_EQ(groups.valueDouble(i, value), ok && std::isfinite(expected));
        if (ok && std::isfinite(expected)) {
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " " << expected;
        }
        const int expectedInt = text.toInt(&ok, 10);
        int parsed = 0;
        ASSERT_EQ(groups.valueInt(i, parsed), ok);
        if (ok) {
            EXPECT_EQ(parsed, expectedInt);
        }
        EXPECT_EQ(groups.valueUpper(i), text.toUpper());
        for (const char* name : {"SECTION", "ENTITIES", "LINE", "VERTEX"}) {
            EXPECT_EQ(groups.valueIs(i, QLatin1String(name)),
                      text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0);
        }
    }
}

TEST_F(DxfGroupReaderTest, MissingFileThrows)
{
    const QString missing = path(QStringLiteral("missing.dxf"));
    EXPECT_EQ(Vantrel::Formats::Tests::errorOf([&] { DxfGroupReader::readFile(missing); }),
              QStringLiteral("Cannot open DXF file: %1").arg(missing));
}

} // namespace
