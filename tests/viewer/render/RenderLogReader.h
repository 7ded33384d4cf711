#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace Vantrel::Viewer::Tests {

// One record of the core TSV log, fields in written order.
struct LogRecord {
    QString level;
    QString channel;
    QString event;
    qint64 elapsedMs = 0;
    QList<QPair<QString, QString>> fields;

    QString value(const QString& key) const;
    QString value(const char* key) const { return value(QString::fromLatin1(key)); }
    QStringList keys() const;
};

// A list of texts from plain literals.
QStringList names(std::initializer_list<const char*> texts);

// Every record of the file (header skipped); empty when it cannot be read.
QList<LogRecord> readLogRecords(const QString& path);
// The records of one channel, optionally of one event.
QList<LogRecord> recordsOf(const QList<LogRecord>& records, const QString& channel, const QString& event = {});

} // namespace Vantrel::Viewer::Tests
