#include "formats/gdal/vector/encoding/TextEncodingResolver.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests {
namespace {

using Common::TextEncodingResolver;

TEST(TextEncodingResolver, NormalizesCodePageNames)
{
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  utf_8 ", "UTF-8"},
        {"UTF8", "UTF-8"},
        {"65001", "UTF-8"},
        {"cp1252", "Windows-1252"},
        {"1251", "Windows-1251"},
        {"Windows-1250", "windows-1250"},
        {"WINDOWS_1250", "windows-1250"},
        {"CP1250", "Windows-1250"},
        {"CP-1252", "CP-1252"},
        {"0", "0"},
        {"-5", "-5"},
        {"CP0", "CP0"},
        {"koi8-r", "koi8-r"},
        {" Big5 ", "Big5"},
        {"ansi", "System"},
        {"acp", "System"},
        {"system", "System"},
        {"latin_1", "ISO-8859-1"},
        {"Latin1", "ISO-8859-1"},
        {"iso_8859_1", "ISO-8859-1"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(TextEncodingResolver::normalizeEncodingName(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
    }
}

class TextEncodingResolverFiles : public TemporaryFolderTest {};

TEST_F(TextEncodingResolverFiles, ReadsTheCpgBesideTheShapefile)
{
    const struct {
        QByteArray content;
        const char* expected;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF\"UTF-8\"\r\n"), "UTF-8"},
        {QByteArray("'1252'\n"), "Windows-1252"},
        {QByteArray("\"\"\n"), ""},
        {QByteArray(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.cpg")), c.content));
        EXPECT_EQ(TextEncodingResolver::resolveForShapefile(path(QStringLiteral("roads.shp"))),
                  QString::fromUtf8(c.expected));
        // Any file of the set finds the same ".cpg".
        EXPECT_EQ(TextEncodingResolver::resolveForShapefile(path(QStringLiteral("roads.dbf"))),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(TextEncodingResolverFiles, WithoutCpgTheEncodingIsUnknown)
{
    EXPECT_EQ(TextEncodingResolver::resolveForShapefile(path(QStringLiteral("roads.shp"))), QString());
    // Only the sibling of the complete base name counts.
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.cpg")), "UTF-8"));
    EXPECT_EQ(TextEncodingResolver::resolveForShapefile(path(QStringLiteral("roads.main.shp"))), QString());
    ASSERT_TRUE(writeTextFile(path(QStringLiteral("roads.main.cpg")), "cp1251"));
    EXPECT_EQ(TextEncodingResolver::resolveForShapefile(path(QStringLiteral("roads.main.shp"))),
              QStringLiteral("Windows-1251"));
}

} // namespace
} // namespace Vantrel::Formats::Tests
