#include "globe/tiles/RuntimeLog.h"

#include <QDebug>
#include <QMessageLogger>

namespace Vantrel3D::GlobeRuntime {

namespace {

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
    // No source context: the line is the whole message.
    QMessageLogger().info().noquote() << line;
}

void setRuntimeLogSink(std::function<void(const QString&)> sink)
{
    runtimeLogSink() = std::move(sink);
}

} // namespace Vantrel3D::GlobeRuntime
