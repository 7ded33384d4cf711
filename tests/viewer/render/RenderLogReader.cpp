#include "RenderLogReader.h"

#include <QFile>
#include <QStringList>

namespace Vantrel::Viewer::Tests {

QString LogRecord::value(const QString& key) const
{
    for (const auto& field : fields) {
        if (field.first == key)
            return field.second;
    }
    return QStringLiteral("<missing>");
}

QStringList LogRecord::keys() const
{
    QStringList out;
    for (const auto& field : fields)
        out.append(field.first);
    return out;
}

void VerboseLogTest::SetUp()
{
    m_previousMode = Core::Common::Logger::mode();
    m_previousPath = Core::Common::Logger::logPath();
    m_path = m_folder.filePath(QStringLiteral("render.tsv"));
    Core::Common::Logger::setLogPath(m_path);
    Core::Common::Logger::setMode(Core::Common::LoggingMode::Verbose);
}

void VerboseLogTest::TearDown()
{
    Core::Common::Logger::setMode(m_previousMode);
    Core::Common::Logger::setLogPath(m_previousPath);
}

QStringList names(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* text : texts)
        out.append(QString::fromLatin1(text));
    return out;
}

QList<LogRecord> readLogRecords(const QString& path)
{
    QList<LogRecord> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() != 9 || columns.at(0) == QLatin1String("timestamp"))
            continue;
        LogRecord record;
        record.level = columns.at(2);
        record.channel = columns.at(4);
        record.event = columns.at(5);
        record.elapsedMs = columns.at(7).toLongLong();
        // A part without '=' continues the value before it (values may hold ';').
        for (const QString& part : columns.at(8).split(QLatin1Char(';'))) {
            const qsizetype equals = part.indexOf(QLatin1Char('='));
            if (equals < 1 && !record.fields.isEmpty())
                record.fields.last().second += QLatin1Char(';') + part;
            else
                record.fields.append({part.left(equals), part.mid(equals + 1)});
        }
        out.append(record);
    }
    return out;
}

QList<LogRecord> recordsOf(const QList<LogRecord>& records, const QString& channel, const QString& event)
{
    QList<LogRecord> out;
    for (const LogRecord& record : records) {
        if (record.channel == channel && (event.isEmpty() || record.event == event))
            out.append(record);
    }
    return out;
}

} // namespace Vantrel::Viewer::Tests
