// The tokeniser must split a file exactly as a text-mode QTextStream reading
// it line by line would; the reference below is that plain reading.
#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <random>

namespace {

using Vantrel::Formats::Tests::TemporaryFolderTest;
using Vantrel::Formats::Tests::writeTextFile;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroup;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroupReader;
using Vantrel::Formats::Vector::Dxf::Detail::DxfGroups;

// Values point into `texts`, which keeps them alive.
QList<DxfGroup> readWithTextStream(const QString& path, QStringList& texts)
{
    QList<DxfGroup> groups;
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
        if (ok) {
            texts.append(valueLine.trimmed());
            groups.append(DxfGroup{code, texts.last()});
        }
    }
    return groups;
}

std::string describe(const QList<DxfGroup>& groups)
{
    std::string text;
    for (const DxfGroup& group : groups)
        text += std::to_string(group.code) + "=[" + group.value.toString().toStdString() + "] ";
    return text;
}

std::string describe(const DxfGroups& groups)
{
    return describe(groups.groups);
}

class DxfGroupReaderTest : public TemporaryFolderTest {
protected:
    void expectSameAsTextStream(const QByteArray& content)
    {
        const QString file = path(QStringLiteral("groups.dxf"));
        ASSERT_TRUE(writeTextFile(file, content));
        QStringList texts;
        const std::string expected = describe(readWithTextStream(file, texts));
        EXPECT_EQ(describe(DxfGroupReader::readFile(file)), expected) << content.toHex().toStdString();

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
    EXPECT_EQ(DxfGroupReader::readBytes("1\n" + longValue + "\n").groups.first().value.size(), longValue.size());
}

TEST_F(DxfGroupReaderTest, MissingFileThrows)
{
    const QString missing = path(QStringLiteral("missing.dxf"));
    EXPECT_EQ(Vantrel::Formats::Tests::errorOf([&] { DxfGroupReader::readFile(missing); }),
              QStringLiteral("Cannot open DXF file: %1").arg(missing));
}

} // namespace
