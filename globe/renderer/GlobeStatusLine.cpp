#include "globe/renderer/GlobeStatusLine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int kMaxStatusZoom = 18;

} // namespace

QString globeStatusLine(const QString& title, const GlobeStatusFields& fields)
{
    const double q = (double(fields.viewportHeight) * std::numbers::pi / 8.0)
        / (double(fields.tanHalfFov) * 2.0 * fields.distance * 20.0);
    int zoom = 0;
    if (q > 1.0) {
        // Clamped before the conversion: a zero distance gives an infinite q.
        zoom = static_cast<int>(std::min(std::floor(std::log2(q) + 0.5), double(kMaxStatusZoom)));
    }
    const double altitude = fields.distance * 6378137.0;
    const long tilt = static_cast<long>(std::floor(fields.pitch * 180.0 / std::numbers::pi + 0.5));
    QString sun = QStringLiteral("auto");
    if (!fields.sunAuto) {
        // Negative angles wrap: -0.12 rad reads 353°.
        const double s = std::fmod(fields.sunAngle * 180.0 / std::numbers::pi, 360.0);
        const long azimuth = static_cast<long>(s + 360.5) % 360;
        sun = QString::number(azimuth) + QChar(0x00B0);
    }
    const QString terrain = fields.terrainEnabled
        ? QString::number(double(fields.exaggeration), 'f', 1) + QChar(0x00D7)
        : QStringLiteral("off");
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    return title
        + QStringLiteral(" [%1]  |  z~%2  alt ~%3 m  tilt %4\u00B0  |  %5 drawn, %6 cached  |  "
                         "http: %7 ok / %8 fail / %9 inflight  |  gpu: %15 waiting  |  log-depth %10  atmo %11  sun "
                         "%12  terr %13  wire %14  |  L-drag  R-drag  wheel  T D R A [ ] S , . E - = W")
              .arg(fields.basemap)
              .arg(zoom)
              .arg(altitude, 0, 'g', 3)
              .arg(tilt)
              .arg(qulonglong(fields.drawn))
              .arg(qulonglong(fields.cached))
              .arg(fields.httpDone)
              .arg(fields.httpFailed)
              .arg(fields.httpInflight)
              .arg(onOff(fields.logDepth))
              .arg(onOff(fields.atmosphere))
              .arg(sun)
              .arg(terrain)
              .arg(onOff(fields.wireframe))
              .arg(qulonglong(fields.waitingUploads));
}

} // namespace Vantrel3D::GlobeRuntime
