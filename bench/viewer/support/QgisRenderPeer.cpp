#include "QgisRenderPeer.h"

#include "PeerProcess.h"

#include <QJsonDocument>

#include <algorithm>

namespace Vantrel::Bench {

double QgisFrameTimes::warm() const
{
    if (frames.size() < 2)
        return cold();
    std::vector<double> later(frames.begin() + 1, frames.end());
    std::sort(later.begin(), later.end());
    return later[later.size() / 2];
}

QJsonObject qgisLayer(const QString& kind, const QString& path)
{
    return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("path"), path}};
}

QgisFrameTimes qgisFrames(const QJsonArray& layers, const BenchExtent& extent, int width, int height, int frames,
                          const QString& crs)
{
    QJsonObject job{{QStringLiteral("width"), width},
                     {QStringLiteral("height"), height},
                     {QStringLiteral("extent"), QJsonArray{extent.xMin, extent.yMin, extent.xMax, extent.yMax}},
                     {QStringLiteral("frames"), frames},
                     {QStringLiteral("layers"), layers}};
    if (!crs.isEmpty())
        job.insert(QStringLiteral("crs"), crs);
    const QByteArray text = QJsonDocument(job).toJson(QJsonDocument::Compact);
    QgisFrameTimes times;
    const QJsonObject result = runPythonPeerJson(benchPeerScript(QStringLiteral("qgis_render_peer.py")),
                                                 {QString::fromUtf8(text)}, 1800000, &times.error);
    if (!result.isEmpty()) {
        times.error.clear();
        times.open = result.value(QStringLiteral("open")).toDouble();
        for (const QJsonValue& value : result.value(QStringLiteral("frames")).toArray())
            times.frames.push_back(value.toDouble());
        times.painted = result.value(QStringLiteral("painted")).toDouble();
    } else if (times.error.isEmpty()) {
        times.error = QStringLiteral("QGIS peer printed no result");
    }
    return times;
}

} // namespace Vantrel::Bench
