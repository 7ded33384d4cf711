#pragma once

#include "core/foundation/logging/Logger.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Vantrel::Core::Common::Testing {

inline constexpr char kLogHeader[] =
    "timestamp\tsequence\tlevel\tcategory\tchannel\tevent\tthread_id\telapsed_ms\tfields\n";

// One written line split into its nine columns.
struct LogRow {
    QString timestamp;
    quint64 sequence = 0;
    QString level;
    QString category;
    QString channel;
    QString event;
    QString threadId;
    qint64 elapsedMs = 0;
    QString fields;
};

// The Logger is process-wide: every test starts from the initial configuration
// with the log pointed into its own temporary folder.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        resetLogger();
        m_path = m_dir.filePath(QStringLiteral("vantrel_log.tsv"));
        Logger::setLogPath(m_path);
    }

    void TearDown() override { resetLogger(); }

    static void resetLogger()
    {
        Logger::setMode(LoggingMode::None);
        Logger::resetChannelConfiguration();
        Logger::clearContextFields();
        Logger::setLogPath(QString());
    }

    QString tempPath(const QString& name) const { return m_dir.filePath(name); }
    const QString& logFile() const { return m_path; }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    // Rows of a log file; checks the header and that every line has nine columns.
    static QList<LogRow> readRows(const QString& path)
    {
        QList<LogRow> rows;
        const QByteArray content = readAll(path);
        if (content.isEmpty())
            return rows;
        EXPECT_TRUE(content.startsWith(kLogHeader)) << content.left(120).constData();
        EXPECT_TRUE(content.endsWith('\n'));
        const QStringList lines =
            QString::fromUtf8(content.mid(qstrlen(kLogHeader))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char('\t'));
            EXPECT_EQ(parts.size(), 9) << line.toStdString();
            if (parts.size() != 9)
                continue;
            LogRow row;
            row.timestamp = parts[0];
            row.sequence = parts[1].toULongLong();
            row.level = parts[2];
            row.category = parts[3];
            row.channel = parts[4];
            row.event = parts[5];
            row.threadId = parts[6];
            row.elapsedMs = parts[7].toLongLong();
            row.fields = parts[8];
            rows.append(row);
        }
        return rows;
    }

    QList<LogRow> rows() const { return readRows(m_path); }

    static QList<LogField> fields(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        QList<LogField> out;
        for (const auto& [key, value] : pairs)
            out.append(LogField{QString::fromUtf8(key), QString::fromUtf8(value)});
        return out;
    }

    static QStringList strings(std::initializer_list<const char*> items)
    {
        QStringList out;
        for (const char* item : items)
            out.append(QString::fromUtf8(item));
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace Vantrel::Core::Common::Testing
