#include "ParcelsFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cmath>

QString makeParcelsGeoPackage(const QString& folder, int featureCount, unsigned seed, double baseSize)
{
    const QString geoJson = QDir(folder).filePath(QStringLiteral("parcels.geojson"));
    QFile file(geoJson);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator random(seed);
    file.write(R"({"type":"FeatureCollection","features":[)");
    for (int i = 0; i < featureCount; ++i) {
        const double x = random.bounded(1.0);
        const double y = random.bounded(1.0);
        const double size = baseSize * std::exp(random.bounded(2.0));
        const QByteArray sx = QByteArray::number(x, 'f', 7);
        const QByteArray sy = QByteArray::number(y, 'f', 7);
        const QByteArray ex = QByteArray::number(x + size, 'f', 7);
        const QByteArray ey = QByteArray::number(y + size, 'f', 7);
        file.write((i ? "," : "") + QByteArray(R"({"type":"Feature","properties":{"id":)") + QByteArray::number(i)
                   + R"(,"kind":"k)" + QByteArray::number(i % 7) + R"("},"geometry":{"type":"Polygon","coordinates":[[[)"
                   + sx + "," + sy + "],[" + ex + "," + sy + "],[" + ex + "," + ey + "],[" + sx + "," + ey + "],[" + sx
                   + "," + sy + "]]]}}");
    }
    file.write("]}");
    file.close();
    const QString gpkg = QDir(folder).filePath(QStringLiteral("Parcels.gpkg"));
    if (QProcess::execute(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("GPKG"), gpkg, geoJson,
                                                       QStringLiteral("-nln"), QStringLiteral("Parcels"),
                                                       QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")})
        != 0)
        return {};
    return gpkg;
}
