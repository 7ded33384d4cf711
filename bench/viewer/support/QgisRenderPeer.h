#pragma once

#include "BenchFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <vector>

// QGIS 3.22 drawing frames of the same files with QgsMapRendererParallelJob
// (qgis_render_peer.py in a child process; see that script for the request it reads).
namespace Vantrel::Bench {

struct QgisFrameTimes {
    QString error;
    double open = 0.0;
    std::vector<double> frames;
    double painted = 0.0;

    bool ok() const { return error.isEmpty() && !frames.empty(); }
    // Layers opened and the first frame drawn.
    double cold() const { return ok() ? open + frames.front() : 0.0; }
    // The median of the frames after the first.
    double warm() const;
};

// One layer of the job: kind "polygon", "line", "point", "raster" or "xyz".
QJsonObject qgisLayer(const QString& kind, const QString& path);
// Runs the peer afresh in a new child process on every call, so that each
// repetition of a row is a run of its own; `frames` frames of width x height
// over `extent`.
QgisFrameTimes qgisFrames(const QJsonArray& layers, const BenchExtent& extent, int width, int height, int frames,
                          const QString& crs = QString());

} // namespace Vantrel::Bench
