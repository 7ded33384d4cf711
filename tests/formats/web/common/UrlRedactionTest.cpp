#include "formats/web/common/UrlRedaction.h"

#include <gtest/gtest.h>

using Vantrel::Formats::Web::redactedUrl;

namespace {

TEST(UrlRedaction, RemovesUserInfoAndSecretValues)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://tiles.example/{z}/{x}/{y}.png", "https://tiles.example/{z}/{x}/{y}.png"},
        {"https://u:p@host/a?b=1", "https://host/a?b=1"},
        {"https://host/a?apikey=S3&x=1", "https://host/a?apikey=***&x=1"},
        {"https://host/a?x=1&ACCESS_TOKEN=abc#f", "https://host/a?x=1&ACCESS_TOKEN=***#f"},
        {"https://host/a?key=k&api_key=a&token=t&sig=s&signature=g&password=p",
         "https://host/a?key=***&api_key=***&token=***&sig=***&signature=***&password=***"},
        {"https://host/a?monkey=1&keys=2", "https://host/a?monkey=1&keys=2"},
        {"Error transferring https://me:pw@h/x?token=abc - server replied: Not Found",
         "Error transferring https://h/x?token=*** - server replied: Not Found"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactedUrl(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace
