#pragma once

#include <QString>
#include <QtGlobal>

namespace Vantrel::Core::Common {

// One load measurement of a layer format, written by Logger::writeLoadMetric.
struct LoadMetric {
    QString format;
    QString component;
    QString path;
    QString status;
    QString error;
    QString action;
    qint64 elapsedMs = -1;
    qint64 bytes = 0;
    qint64 featureCount = 0;
    bool rebuildIndex = false;
};

} // namespace Vantrel::Core::Common
