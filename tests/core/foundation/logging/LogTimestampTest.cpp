#include "core/foundation/logging/LogTimestamp.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>

#include <cstdlib>
#include <ctime>
#include <random>

namespace Vantrel::Core::Common::Testing {
namespace {

// Points the C library (and so Qt's local time) at another zone for one scope.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_oldZone(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_hadZone)
            qputenv("TZ", m_oldZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool m_hadZone;
    QByteArray m_oldZone;
};

// What the log wrote per line before: a conversion to local time for every line.
QByteArray converted(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(Qt::ISODateWithMs).toUtf8();
}

QByteArray stamped(LogTimestamp& stamp, qint64 msecs)
{
    QByteArray out = "prefix\t";
    stamp.append(out, msecs);
    EXPECT_TRUE(out.startsWith("prefix\t"));
    return out.mid(7);
}

// Instants where the zone's offset changes within the year, found six hours at
// a time (no zone changes twice that fast) and narrowed to the second.
QList<qint64> offsetChanges(qint64 fromSecs, qint64 toSecs)
{
    const auto offsetAt = [](qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).offsetFromUtc(); };
    QList<qint64> changes;
    constexpr qint64 kStep = 6 * 3600;
    for (qint64 s = fromSecs; s < toSecs; s += kStep) {
        if (offsetAt(s) == offsetAt(s + kStep))
            continue;
        qint64 lo = s;
        qint64 hi = s + kStep;
        while (hi - lo > 1) {
            const qint64 mid = lo + (hi - lo) / 2;
            (offsetAt(mid) == offsetAt(lo) ? lo : hi) = mid;
        }
        changes.append(hi);
    }
    return changes;
}

struct ZoneCase {
    const char* zone;
    int expectedChanges; // offset changes in 2026; -1 when the zone file may be absent
};

TEST(LogTimestampTest, SameBytesAsAConversionPerLineAcrossDaylightSavingChanges)
{
    const ZoneCase cases[] = {
        {"UTC0", 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2},       // central Europe, by rule (no zone file needed)
        {"EST5EDT,M3.2.0,M11.1.0", 2},           // eastern North America
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 2}, // a half-hour change, south of the equator
        {"<-0330>3:30", 0},                     // a fixed offset that is not whole hours
        {"Europe/Berlin", -1},
        {"America/New_York", -1},
        {"Australia/Lord_Howe", -1},
    };
    const qint64 from = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.zone);
        if (c.expectedChanges < 0 && !QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromUtf8(c.zone)))
            continue;
        const ZoneScope zone(c.zone);
        const QList<qint64> changes = offsetChanges(from, to);
        if (c.expectedChanges >= 0)
            ASSERT_EQ(changes.size(), c.expectedChanges);
        else
            ASSERT_EQ(changes.size(), 2);

        // Lines in time order, as the log takes them: every few hundred
        // milliseconds through the seconds around each change, and every few
        // minutes across a whole day.
        LogTimestamp stamp;
        for (const qint64 change : changes) {
            for (qint64 ms = (change - 3) * 1000 - 1; ms <= (change + 3) * 1000 + 1; ms += 137)
                ASSERT_EQ(stamped(stamp, ms), converted(ms)) << ms;
            for (const qint64 ms : {change * 1000 - 1, change * 1000, change * 1000 + 999})
                ASSERT_EQ(stamped(stamp, ms), converted(ms)) << ms;
        }
        for (qint64 ms = from * 1000 + 5; ms < (from + 86400) * 1000; ms += 300001)
            ASSERT_EQ(stamped(stamp, ms), converted(ms)) << ms;

        // Out of order, so every line meets a cached second that is not its own.
        std::mt19937_64 random(42);
        std::uniform_int_distribution<qint64> pick(from * 1000, to * 1000);
        for (int i = 0; i < 500; ++i) {
            const qint64 ms = pick(random);
            ASSERT_EQ(stamped(stamp, ms), converted(ms)) << ms;
        }
    }
}

TEST(LogTimestampTest, EdgesOfTheClock)
{
    const ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    LogTimestamp stamp;
    // Before 1970, the epoch itself, whole and last milliseconds, and a year Qt
    // writes no text for.
    const qint64 yearTenThousand = QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + 123;
    for (const qint64 ms : {qint64(-86400000LL * 365 - 1), qint64(-1001), qint64(-1000), qint64(-999), qint64(-1),
                            qint64(0), qint64(1), qint64(999), qint64(1000), qint64(1767225599999LL), yearTenThousand,
                            qint64(1767225600000LL)})
        EXPECT_EQ(stamped(stamp, ms), converted(ms)) << ms;
}

TEST(LogTimestampTest, LeapSecondZoneMatchesWhereItsFileExists)
{
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/right/UTC")))
        GTEST_SKIP() << "no leap-second zone files here";
    const ZoneScope zone("right/UTC");
    // The clock of such a zone counts leap seconds; the end of 2016 had one.
    const qint64 around = QDateTime(QDate(2017, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() + 27;
    LogTimestamp stamp;
    for (qint64 ms = (around - 5) * 1000; ms <= (around + 5) * 1000; ms += 250)
        ASSERT_EQ(stamped(stamp, ms), converted(ms)) << ms;
}

TEST(LogTimestampTest, NowHasTheShapeOfTheConvertedClock)
{
    const ZoneScope zone("UTC0"); // a local clock that never steps back
    LogTimestamp stamp;
    const QByteArray before = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    QByteArray now;
    stamp.appendNow(now);
    const QByteArray after = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    EXPECT_EQ(now.size(), before.size());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
} // namespace Vantrel::Core::Common::Testing
