#include "core/foundation/logging/LogTimestamp.h"

#include <algorithm>
#include <limits>

#include <QDateTime>

namespace Vantrel::Core::Common {

namespace {

constexpr qint64 kMsecsPerSecond = 1000;

qint64 floorSecond(qint64 msecs)
{
    const qint64 second = msecs / kMsecsPerSecond;
    return (msecs % kMsecsPerSecond < 0) ? second - 1 : second;
}

} // namespace

void LogTimestamp::appendNow(QByteArray& out)
{
    append(out, QDateTime::currentMSecsSinceEpoch());
}

void LogTimestamp::append(QByteArray& out, qint64 msecsSinceEpoch)
{
    // Keeps second * 1000 inside qint64; such instants have no date text anyway.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() - 2 * kMsecsPerSecond;
    msecsSinceEpoch = std::clamp(msecsSinceEpoch, -kLimit, kLimit);
    const qint64 second = floorSecond(msecsSinceEpoch);
    if (second != m_second) {
        m_text = QDateTime::fromMSecsSinceEpoch(second * kMsecsPerSecond, Qt::LocalTime)
                     .toString(Qt::ISODateWithMs)
                     .toUtf8();
        m_second = second;
        // Qt writes no text for an instant it cannot convert; that stays as it is.
        m_endsInMilliseconds = m_text.endsWith(".000");
    }
    const qsizetype start = out.size();
    out += m_text;
    if (!m_endsInMilliseconds)
        return;
    const auto millis = static_cast<int>(msecsSinceEpoch - second * kMsecsPerSecond);
    char* digits = out.data() + start + m_text.size() - 3;
    digits[0] = static_cast<char>('0' + millis / 100);
    digits[1] = static_cast<char>('0' + millis / 10 % 10);
    digits[2] = static_cast<char>('0' + millis % 10);
}

} // namespace Vantrel::Core::Common
