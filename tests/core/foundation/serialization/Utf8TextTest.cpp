#include "core/foundation/serialization/Utf8Text.h"

#include <gtest/gtest.h>

namespace Vantrel::Core::Serialization {
namespace {

TEST(Utf8Text, KeepsLeadingMarksAndDecodesTheRestAsFromUtf8)
{
    const QChar mark(0xFEFF);
    const QChar replacement(0xFFFD);
    const struct {
        const char* bytes;
        QString expected;
    } cases[] = {
        {nullptr, QString()},
        {"", QString()},
        {"plain", QStringLiteral("plain")},
        {"\xEF\xBB\xBF", QString(mark)},
        {"\xEF\xBB\xBF" "Alpha", mark + QStringLiteral("Alpha")},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "B", QString(2, mark) + QStringLiteral("B")},
        {"Gam\xEF\xBB\xBFma", QStringLiteral("Gam") + mark + QStringLiteral("ma")},
        {"\xEF\xBB\xBF\xFF", QString(mark) + replacement},
        // A cut mark is no mark: invalid bytes, as fromUtf8 reads them.
        {"\xEF\xBB", QString::fromUtf8("\xEF\xBB")},
    };
    for (const auto& c : cases) {
        const QString decoded = Utf8Text::decode(c.bytes);
        EXPECT_EQ(decoded, c.expected) << (c.bytes ? c.bytes : "(null)");
    }
}

} // namespace
} // namespace Vantrel::Core::Serialization
