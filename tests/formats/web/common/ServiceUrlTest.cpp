#include "formats/web/common/ServiceUrl.h"

#include <gtest/gtest.h>

using Vantrel::Formats::Web::appendQueryItems;
using Vantrel::Formats::Web::percentEncoded;

namespace {

TEST(ServiceUrl, AppendsItemsWithTheRightSeparator)
{
    struct Case {
        const char* base;
        QStringList items;
        const char* expected;
    };
    const QStringList ab{QStringLiteral("A=1"), QStringLiteral("B=2")};
    const Case cases[] = {
        {"", ab, ""},
        {"   ", ab, ""},
        {"https://h/ows", ab, "https://h/ows?A=1&B=2"},
        {"  https://h/my ows  ", ab, "https://h/my ows?A=1&B=2"},
        {"https://h/ows?", ab, "https://h/ows?A=1&B=2"},
        {"https://h/ows?map=x&", ab, "https://h/ows?map=x&A=1&B=2"},
        {"https://h/ows?map=x", ab, "https://h/ows?map=x&A=1&B=2"},
        {"https://h/ows?A=0", ab, "https://h/ows?A=0&A=1&B=2"},
        {"https://h/a?b/c", ab, "https://h/a?b/c&A=1&B=2"},
        {"https://h/ows", {}, "https://h/ows?"},
        {"https://h/ows?x=1", {}, "https://h/ows?x=1&"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(appendQueryItems(QString::fromUtf8(c.base), c.items), QString::fromUtf8(c.expected)) << c.base;
}

TEST(ServiceUrl, PercentEncodesAllButUnreserved)
{
    EXPECT_EQ(percentEncoded(QStringLiteral("application/json")), QStringLiteral("application%2Fjson"));
    EXPECT_EQ(percentEncoded(QStringLiteral("EPSG:3857")), QStringLiteral("EPSG%3A3857"));
    EXPECT_EQ(percentEncoded(QStringLiteral("a b")), QStringLiteral("a%20b"));
    EXPECT_EQ(percentEncoded(QStringLiteral("\u00e9")), QStringLiteral("%C3%A9"));
    EXPECT_EQ(percentEncoded(QStringLiteral("Az09-._~")), QStringLiteral("Az09-._~"));
    EXPECT_EQ(percentEncoded(QStringLiteral("a,b&c=d")), QStringLiteral("a%2Cb%26c%3Dd"));
}

} // namespace
