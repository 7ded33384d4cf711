#include "core/foundation/logging/Logger.h"

#include "core/foundation/logging/LogEntryRules.h"
#include "core/foundation/logging/LogFile.h"
#include "core/foundation/logging/LogTimestamp.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <charconv>
#include <optional>

namespace Vantrel::Core::Common {

namespace {

using namespace LogEntryRules;

const QString& fileName()
{
    static const QString name = QStringLiteral("vantrel_log.tsv");
    return name;
}

constexpr char kHeader[] = "timestamp\tsequence\tlevel\tcategory\tchannel\tevent\tthread_id\telapsed_ms\tfields\n";

// Everything below is guarded by loggerMutex, except the atomic counter.
struct LoggerState {
    LoggingMode mode = LoggingMode::None;
    LogLevel minimumLevel = LogLevel::Trace;
    QHash<QString, bool> channels;
    QString logPath;
    QList<LogField> contextFields;
    LogFile file;
    LogTimestamp timestamp;
    QByteArray line; // kept between lines for its capacity
};

constinit QBasicMutex loggerMutex;
constinit std::atomic<quint64> sequenceCounter{0};

LoggerState& state()
{
    static LoggerState instance;
    return instance;
}

bool isVerboseMode(LoggingMode mode)
{
    return mode == LoggingMode::Verbose;
}

// Exact channel, then "<prefix>.*" for each dotted prefix, then "*".
std::optional<bool> channelSetting(const QHash<QString, bool>& channels, const QString& channel)
{
    if (channels.isEmpty())
        return std::nullopt;
    if (auto it = channels.constFind(channel); it != channels.cend())
        return it.value();
    QString prefix = channel;
    for (;;) {
        const qsizetype dot = prefix.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            break;
        prefix.truncate(dot);
        if (auto it = channels.constFind(prefix + QStringLiteral(".*")); it != channels.cend())
            return it.value();
    }
    if (auto it = channels.constFind(QStringLiteral("*")); it != channels.cend())
        return it.value();
    return std::nullopt;
}

bool channelAllowed(const LoggerState& s, const QString& channel)
{
    return isVerboseMode(s.mode) && channelSetting(s.channels, channel).value_or(true);
}

// Warnings and errors skip the channel gate; everything must reach the minimum level.
bool admits(const LoggerState& s, LogLevel level, const QString& channel)
{
    const auto value = static_cast<qint32>(level);
    if (value < static_cast<qint32>(LogLevel::Warning) && !channelAllowed(s, channel))
        return false;
    return value >= static_cast<qint32>(s.minimumLevel);
}

QString defaultLogPath()
{
    if (QCoreApplication::instance())
        return QDir(QCoreApplication::applicationDirPath()).filePath(fileName());
    return fileName();
}

QString effectivePath(const LoggerState& s)
{
    return s.logPath.isEmpty() ? defaultLogPath() : s.logPath;
}

bool entryOverrides(const QList<LogField>& entryFields, QStringView contextKey)
{
    for (const LogField& field : entryFields) {
        if (!field.value.isEmpty() && QStringView(field.key).trimmed().compare(contextKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The text in UTF-8 as tsvSafe would leave it: tabs, carriage returns and
// line feeds are single bytes in UTF-8 and never inside a longer sequence,
// so replacing them after the conversion gives the same bytes. Plain ASCII,
// nearly every field, is copied without a conversion of its own.
void appendTsvSafe(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    const char16_t* chars = text.utf16();
    const qsizetype count = text.size();
    // Passes without early exits or branches, which the compiler runs on
    // whole vectors: every admitted line goes through here several times.
    char16_t any = 0;
    for (qsizetype i = 0; i < count; ++i)
        any |= chars[i];
    if (any < 0x80) {
        out.resize(start + count);
        char* to = out.data() + start;
        for (qsizetype i = 0; i < count; ++i) {
            const char16_t c = chars[i];
            to[i] = (c == u'\t' || c == u'\r' || c == u'\n') ? ' ' : char(c);
        }
        return;
    }
    out += text.toUtf8();
    char* bytes = out.data();
    for (qsizetype i = start; i < out.size(); ++i) {
        if (bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')
            bytes[i] = ' ';
    }
}

template <typename Integer>
void appendNumber(QByteArray& out, Integer value, int base = 10)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), value, base);
    out.append(digits, end.ptr - digits);
}

void appendPair(QByteArray& out, bool first, QStringView key, const QString& value)
{
    if (!first)
        out += ';';
    appendTsvSafe(out, key);
    out += '=';
    appendTsvSafe(out, value);
}

void appendFieldsColumn(QByteArray& out, const QList<LogField>& context, const QList<LogField>& entryFields)
{
    bool first = true;
    for (const LogField& field : context) {
        const QStringView key = QStringView(field.key).trimmed();
        if (key.isEmpty() || entryOverrides(entryFields, key))
            continue;
        appendPair(out, first, key, field.value);
        first = false;
    }
    for (const LogField& field : entryFields) {
        const QStringView key = QStringView(field.key).trimmed();
        if (key.isEmpty())
            continue;
        appendPair(out, first, key, field.value);
        first = false;
    }
}

} // namespace

void Logger::setMode(LoggingMode mode)
{
    QMutexLocker lock(&loggerMutex);
    state().mode = mode;
}

LoggingMode Logger::mode()
{
    QMutexLocker lock(&loggerMutex);
    return state().mode;
}

bool Logger::isVerbose()
{
    QMutexLocker lock(&loggerMutex);
    return isVerboseMode(state().mode);
}

void Logger::setMinimumLevel(LogLevel level)
{
    QMutexLocker lock(&loggerMutex);
    state().minimumLevel = level;
}

LogLevel Logger::minimumLevel()
{
    QMutexLocker lock(&loggerMutex);
    return state().minimumLevel;
}

void Logger::setEnabled(const QString& channel, bool enabled)
{
    const QString normalized = normalizeChannel(channel);
    QMutexLocker lock(&loggerMutex);
    LoggerState& s = state();
    const bool all = normalized == QLatin1String("*");
    if (all || normalized == QLatin1String("general")) {
        s.mode = enabled ? LoggingMode::Verbose : LoggingMode::None;
        if (all)
            s.channels.insert(normalized, enabled);
        return;
    }
    s.channels.insert(normalized, enabled);
    if (enabled)
        s.mode = LoggingMode::Verbose;
}

bool Logger::isEnabled(const QString& channel)
{
    const QString normalized = normalizeChannel(channel);
    QMutexLocker lock(&loggerMutex);
    return channelAllowed(state(), normalized);
}

QList<QString> Logger::disabledChannels()
{
    QStringList disabled;
    {
        QMutexLocker lock(&loggerMutex);
        const QHash<QString, bool>& channels = state().channels;
        for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
            if (!it.value())
                disabled.append(it.key());
        }
    }
    disabled.sort(Qt::CaseSensitive);
    return disabled;
}

void Logger::resetChannelConfiguration()
{
    QMutexLocker lock(&loggerMutex);
    state().channels.clear();
    state().minimumLevel = LogLevel::Trace;
}

void Logger::setLogPath(const QString& path)
{
    QMutexLocker lock(&loggerMutex);
    if (state().logPath != path)
        state().file.close();
    state().logPath = path;
}

void Logger::setLogPath(const QString& channel, const QString& path)
{
    Q_UNUSED(channel);
    setLogPath(path);
}

QString Logger::logPath()
{
    QMutexLocker lock(&loggerMutex);
    return effectivePath(state());
}

void Logger::setContextField(const QString& key, const QString& value)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return;
    QMutexLocker lock(&loggerMutex);
    for (LogField& field : state().contextFields) {
        if (field.key.compare(trimmed, Qt::CaseInsensitive) == 0) {
            field.value = value;
            return;
        }
    }
    state().contextFields.append(LogField{trimmed, value});
}

void Logger::setContextFields(const QList<LogField>& fields)
{
    QList<LogField> kept;
    kept.reserve(fields.size());
    for (const LogField& field : fields) {
        const QString key = field.key.trimmed();
        if (!key.isEmpty())
            kept.append(LogField{key, field.value});
    }
    QMutexLocker lock(&loggerMutex);
    state().contextFields = std::move(kept);
}

void Logger::clearContextFields()
{
    QMutexLocker lock(&loggerMutex);
    state().contextFields.clear();
}

QList<LogField> Logger::contextFields()
{
    QMutexLocker lock(&loggerMutex);
    return state().contextFields;
}

QString Logger::logLevelText(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return QStringLiteral("trace");
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Warning:
        return QStringLiteral("warning");
    case LogLevel::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

QString Logger::tsvSafe(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void Logger::write(const LogEntry& entry)
{
    const QString channel = normalizeChannel(entry.channel);
    QString event = entry.event.trimmed();
    if (event.isEmpty())
        event = eventNameFromFields(channel, entry.fields);
    const qint64 elapsedMs = entry.elapsedMs >= 0 ? entry.elapsedMs : elapsedFromFields(entry.fields);

    QString path;
    QList<LogField> context;
    {
        QMutexLocker lock(&loggerMutex);
        const LoggerState& s = state();
        if (!admits(s, entry.level, channel))
            return;
        path = effectivePath(s);
        context = s.contextFields;
    }

    // Everything after the sequence column is formatted outside the lock,
    // straight into UTF-8, in a buffer this thread keeps from line to line.
    const auto threadId = static_cast<quint64>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    thread_local QByteArray tail;
    tail.resize(0);
    appendTsvSafe(tail, logLevelText(entry.level));
    tail += '\t';
    appendTsvSafe(tail, categoryOf(channel));
    tail += '\t';
    appendTsvSafe(tail, channel);
    tail += '\t';
    appendTsvSafe(tail, event);
    tail += '\t';
    appendNumber(tail, threadId, 16);
    tail += '\t';
    appendNumber(tail, elapsedMs);
    tail += '\t';
    appendFieldsColumn(tail, context, entry.fields);
    tail += '\n';

    QMutexLocker lock(&loggerMutex);
    LoggerState& s = state();
    LogFile& file = s.file;
    qint64 size = 0;
    if (!file.open(path, size))
        return;
    QByteArray& line = s.line;
    line.resize(0);
    // A file that was deleted or emptied meanwhile gets its header back.
    if (size == 0)
        line += kHeader;
    s.timestamp.appendNow(line);
    line += '\t';
    appendNumber(line, sequenceCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    line += '\t';
    line += tail;
    file.write(line);
}

} // namespace Vantrel::Core::Common
