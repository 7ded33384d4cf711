#include "formats/gdal/common/GdalErrorWatch.h"

#include "core/foundation/logging/Logger.h"

#include <cpl_error.h>

#include <algorithm>

namespace Vantrel::Formats::Common::Gdal {

namespace {

using Core::Common::LogField;
using Core::Common::Logger;
using Core::Common::LogLevel;

// The innermost watch of this thread; GDAL's handler stack is per thread too.
thread_local GdalErrorWatch* t_innermost = nullptr;

// Marks the handler the watches push. A watch directly inside another shares
// its handler: a read per record costs no handler of its own.
char g_handlerMark = 0;

// Enough for what one damaged file says; the rest is only counted.
constexpr std::size_t kDistinctMessages = 32;

const QString& logChannel()
{
    static const QString channel = QStringLiteral("gdal.message");
    return channel;
}

} // namespace

GdalErrorWatch::GdalErrorWatch()
    : GdalErrorWatch(QString())
{
}

GdalErrorWatch::GdalErrorWatch(const QString& subject)
    : m_outer(t_innermost)
{
    // Only the watch whose messages go out under its subject keeps a copy:
    // watches per record share the source's path between reading threads.
    if (m_outer == nullptr || m_outer->m_subject.isEmpty())
        m_subject = subject;
    t_innermost = this;
    if (m_outer != nullptr && CPLGetErrorHandlerUserData() == &g_handlerMark)
        return;
    CPLPushErrorHandlerEx(
        [](CPLErr level, CPLErrorNum number, const char* message) {
            if (level != CE_Warning && level != CE_Failure && level != CE_Fatal)
                return;
            if (GdalErrorWatch* watch = t_innermost)
                watch->record(int(level), int(number), message);
        },
        &g_handlerMark);
    // Debug output goes where it would have gone without the watch.
    CPLSetCurrentErrorHandlerCatchDebug(FALSE);
    m_pushed = true;
}

GdalErrorWatch::~GdalErrorWatch()
{
    if (m_pushed)
        CPLPopErrorHandler();
    t_innermost = m_outer;
    if (m_outer != nullptr)
        handOver(*m_outer);
    else
        writeToLog();
}

bool GdalErrorWatch::covers(const QString& subject)
{
    if (t_innermost == nullptr || CPLGetErrorHandlerUserData() != &g_handlerMark)
        return false;
    // The messages go out under the subject of the first watch outwards that keeps one.
    for (const GdalErrorWatch* watch = t_innermost; watch != nullptr; watch = watch->m_outer) {
        if (!watch->m_subject.isEmpty())
            return watch->m_subject == subject;
    }
    return false;
}

QString GdalErrorWatch::failureReason() const
{
    const QString last = QString::fromUtf8(CPLGetLastErrorMsg()).trimmed();
    if (m_message.isEmpty() || last.contains(m_message))
        return last;
    if (last.isEmpty() || m_message.contains(last))
        return m_message;
    return QStringLiteral("%1: %2").arg(last, m_message);
}

void GdalErrorWatch::record(int level, int number, const char* text)
{
    const QByteArray trimmed = QByteArray(text != nullptr ? text : "").trimmed();
    if (!m_failed && (level == CE_Failure || level == CE_Fatal)) {
        m_failed = true;
        m_message = QString::fromUtf8(trimmed);
    }
    keep(level, number, trimmed, 1);
}

void GdalErrorWatch::keep(int level, int number, const QByteArray& text, unsigned long long count)
{
    const auto same = std::find_if(m_messages.begin(), m_messages.end(), [&](const Message& kept) {
        return kept.level == level && kept.number == number && kept.text == text;
    });
    if (same != m_messages.end())
        same->count += count;
    else if (m_messages.size() < kDistinctMessages)
        m_messages.push_back(Message{level, number, text, count});
    else
        m_unlisted += count;
}

void GdalErrorWatch::handOver(GdalErrorWatch& outer) const
{
    if (m_failed && !outer.m_failed) {
        outer.m_failed = true;
        outer.m_message = m_message;
    }
    for (const Message& message : m_messages)
        outer.keep(message.level, message.number, message.text, message.count);
    outer.m_unlisted += m_unlisted;
    if (outer.m_subject.isEmpty())
        outer.m_subject = m_subject;
}

void GdalErrorWatch::writeToLog() const
{
    const auto fields = [this](QList<LogField> own) {
        if (!m_subject.isEmpty())
            own.prepend(LogField{QStringLiteral("path"), m_subject});
        return own;
    };
    for (const Message& message : m_messages) {
        const bool warning = message.level == CE_Warning;
        Logger::writeEvent(logChannel(), warning ? QStringLiteral("warning") : QStringLiteral("error"),
                           warning ? LogLevel::Warning : LogLevel::Error, -1,
                           fields({LogField{QStringLiteral("code"), QString::number(message.number)},
                                   LogField{QStringLiteral("count"), QString::number(message.count)},
                                   LogField{QStringLiteral("message"), QString::fromUtf8(message.text)}}));
    }
    if (m_unlisted > 0)
        Logger::writeEvent(logChannel(), QStringLiteral("unlisted"), LogLevel::Warning, -1,
                           fields({LogField{QStringLiteral("count"), QString::number(m_unlisted)}}));
}

} // namespace Vantrel::Formats::Common::Gdal
