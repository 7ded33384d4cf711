#include "tests/formats/gdal/support/GdalMessageLog.h"

namespace Vantrel::Formats::Tests {

QStringList gdalMessageLines(const QString& logText, const QString& containing)
{
    QStringList found;
    // timestamp, sequence, level, category, channel, event, thread, elapsed, fields
    for (const QString& line : logText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() >= 9 && columns[4] == QLatin1String("gdal.message") && columns[8].contains(containing))
            found.append(columns[5] + QLatin1Char(' ') + columns[8]);
    }
    return found;
}

} // namespace Vantrel::Formats::Tests
