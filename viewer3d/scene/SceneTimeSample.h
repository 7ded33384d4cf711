#pragma once

#include <QDateTime>
#include <QString>

namespace Vantrel3D {

// One step of a time series: the project shown from `time` on (UTC), as an
// absolute local path.
struct SceneTimeSample {
    QDateTime time;
    QString project;
};

} // namespace Vantrel3D
