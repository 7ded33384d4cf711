#include "core/services/temporal/TemporalRange.h"

#include "TemporalTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Vantrel::Core::Temporal;
using namespace Vantrel::Core::Temporal::Tests;

TEST(TemporalRangeTest, ValidNeedsBothEndsInOrder)
{
    EXPECT_FALSE(TemporalRange().isValid());
    EXPECT_FALSE((TemporalRange{utc("2024-01-01T00:00:00Z"), QDateTime()}.isValid()));
    EXPECT_FALSE((TemporalRange{utc("2024-01-02T00:00:00Z"), utc("2024-01-01T00:00:00Z")}.isValid()));
    EXPECT_TRUE((TemporalRange{utc("2024-01-01T00:00:00Z"), utc("2024-01-01T00:00:00Z")}.isValid()));
}

TEST(TemporalRangeTest, ComparesInstantsAcrossZones)
{
    // 02:00 at +02:00 is midnight UTC: a range ending there is in order.
    const QDateTime plusTwo(QDate(2024, 1, 1), QTime(2, 0), QTimeZone(7200));
    EXPECT_TRUE((TemporalRange{utc("2024-01-01T00:00:00Z"), plusTwo}.isValid()));
    EXPECT_FALSE((TemporalRange{utc("2024-01-01T00:00:00.001Z"), plusTwo}.isValid()));
}

TEST(TemporalRangeTest, IntersectionIsClosed)
{
    const TemporalRange base{utc("2024-01-01T00:00:00Z"), utc("2024-01-02T00:00:00Z")};
    struct Case
    {
        const char* start;
        const char* end;
        bool expected;
    };
    const Case cases[] = {
        {"2023-12-31T00:00:00Z", "2024-01-01T00:00:00Z", true},     // touches the start
        {"2024-01-02T00:00:00Z", "2024-01-03T00:00:00Z", true},     // touches the end
        {"2024-01-01T06:00:00Z", "2024-01-01T07:00:00Z", true},     // inside
        {"2023-12-01T00:00:00Z", "2024-02-01T00:00:00Z", true},     // around
        {"2023-12-31T00:00:00Z", "2023-12-31T23:59:59.999Z", false}, // just before
        {"2024-01-02T00:00:00.001Z", "2024-01-03T00:00:00Z", false}, // just after
    };
    for (const Case& c : cases) {
        const TemporalRange other{utc(c.start), utc(c.end)};
        EXPECT_EQ(base.intersects(other), c.expected) << c.start << " " << c.end;
        EXPECT_EQ(other.intersects(base), c.expected) << c.start << " " << c.end;
    }
    EXPECT_FALSE(base.intersects(TemporalRange{}));
    EXPECT_FALSE((TemporalRange{base.end, base.start}.intersects(base)));
}
