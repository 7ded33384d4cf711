#include "globe/tiles/RuntimeLog.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMessageLogger>

namespace Vantrel3D::GlobeRuntime {

namespace {

// Hundreds of tile and frame lines a minute: a host's console stays its own
// unless VANTREL_GLOBE_VERBOSE=1 or a logging rule
// ("vantrel.globe.runtime.info=true") asks for them.
Q_LOGGING_CATEGORY(runtimeLogCategory, "vantrel.globe.runtime", QtWarningMsg)

std::function<void(const QString&)>& runtimeLogSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

} // namespace

void runtimeLog(const QString& line)
{
    if (const auto& sink = runtimeLogSink()) {
        sink(line);
        return;
    }
    const QLoggingCategory& category = runtimeLogCategory();
    if (!category.isInfoEnabled() && qEnvironmentVariableIntValue("VANTREL_GLOBE_VERBOSE") != 1)
        return;
    // No source context: the line is the whole message.
    QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote() << line;
}

void runtimeWarning(const QString& line)
{
    if (const auto& sink = runtimeLogSink()) {
        sink(line);
        return;
    }
    const QLoggingCategory& category = runtimeLogCategory();
    if (category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning().noquote() << line;
}

void setRuntimeLogSink(std::function<void(const QString&)> sink)
{
    runtimeLogSink() = std::move(sink);
}

} // namespace Vantrel3D::GlobeRuntime
