#pragma once

// A gentle plane DEM in geographic coordinates for the globe interop tests,
// and its heights as gdallocationinfo reads them.

#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <QProcess>
#include <QString>

#include <cmath>

namespace Vantrel3D::GlobeRuntime::Interop::Testing {

// 200 x 200 cells of 0.0001 degree from (10, 45.02), rising 0.1 m per cell
// east and 0.05 m per cell south from 300 m.
inline bool writePlaneDem(const QString& path)
{
    LocalLayerTest::GridSpec spec;
    spec.width = 200;
    spec.height = 200;
    spec.projection = QStringLiteral("EPSG:4326");
    spec.geoTransform = std::array<double, 6>{10.0, 0.0001, 0.0, 45.02, 0.0, -0.0001};
    return LocalLayerTest::createGrid(path, spec, [](int, int x, int y) { return 300.0 + 0.1 * x + 0.05 * y; });
}

// gdallocationinfo's value at a longitude and latitude; NaN when it gives none.
inline double gdalHeightAt(const QString& path, double longitude, double latitude)
{
    QProcess tool;
    tool.start(QStringLiteral("gdallocationinfo"),
               {QStringLiteral("-valonly"), QStringLiteral("-wgs84"), path, QString::number(longitude, 'f', 8),
                QString::number(latitude, 'f', 8)});
    tool.waitForFinished();
    bool ok = false;
    const double value = QString::fromUtf8(tool.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? value : std::nan("");
}

} // namespace Vantrel3D::GlobeRuntime::Interop::Testing
