#include "viewer3d/scene/CityGmlDate.h"

#include <QRegularExpression>

namespace Vantrel3D::citygml_detail {

QDateTime parseDate(const QString& text)
{
    // Compiled once; a function-local static is initialised thread-safely.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    if (!date.isValid())
        return {};
    qint64 offsetMinutes = 0;
    if (!match.captured(3).isEmpty()) {
        const int hours = match.captured(4).toInt();
        const int minutes = match.captured(5).toInt();
        if (hours > 14 || minutes > 59 || (hours == 14 && minutes != 0))
            return {};
        offsetMinutes = hours * 60 + minutes;
        if (match.captured(3) == QLatin1String("+"))
            offsetMinutes = -offsetMinutes;
    }
    return QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(offsetMinutes * 60);
}

} // namespace Vantrel3D::citygml_detail
