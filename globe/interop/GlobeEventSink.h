#pragma once

// How a globe's layer table and analyses queue events on their host.

#include <QJsonObject>
#include <QString>

#include <functional>

namespace Vantrel3D::GlobeRuntime {

using GlobeEventSink = std::function<void(const QString& type, const QJsonObject& data)>;

} // namespace Vantrel3D::GlobeRuntime
