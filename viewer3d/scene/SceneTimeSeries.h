#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SceneTimeSample.h"

#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <vector>

namespace Vantrel3D {

// A timeline over 3D projects: 2 to 256 samples strictly increasing in time,
// the interval [first sample, end) and the active instant inside it. Stored as
// a "Vantrel3DTimeSeries" file or a project's time-series section, with
// project paths relative to the holding file's folder. Every failure is a
// std::runtime_error thrown before anything is returned.
struct VANTREL_VIEWER3D_EXPORT SceneTimeSeries {
    QString title;
    QDateTime end;
    QDateTime instant;
    std::vector<SceneTimeSample> samples;

    // Parses and validates; relative sample paths resolve against base.
    static SceneTimeSeries fromJson(const QJsonValue& value, const QDir& base);
    // A regular file of at most 2 MiB; paths resolve against its folder.
    static SceneTimeSeries read(const QString& path);
    // Validates, then writes UTC times with milliseconds and paths relative
    // to base.
    QJsonObject json(const QDir& base) const;
    // The sample in force at time, which must lie inside the interval.
    std::size_t indexAt(const QDateTime& time) const;
    void validate() const;
};

} // namespace Vantrel3D
