#pragma once

#include "core/foundation/logging/Logger.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// Points the process-wide log at a fresh file in verbose mode and puts the
// previous mode and path back afterwards.
class VerboseLogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QList<LogRecord> records() const { return readLogRecords(m_path); }

    QTemporaryDir m_folder;
    QString m_path;

private:
    Core::Common::LoggingMode m_previousMode = Core::Common::LoggingMode::None;
    QString m_previousPath;
};

} // namespace Vantrel::Viewer::Tests
