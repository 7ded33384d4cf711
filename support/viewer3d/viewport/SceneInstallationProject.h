#pragma once

// A small scene project folder (DEM, roads, buildings) made with GDAL's
// command-line tools and loaded with loadPreparedScene: the real loaded
// scenes that scene installation tests and benchmarks install.

#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/SceneOptions.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace Vantrel3D::Testing {

class SceneInstallationProject {
public:
    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString file(const QString& name) const { return m_folder.filePath(name); }

    // A columns x rows Float32 DEM of 10 m pixels in UTM 33N from
    // (500000, 5000000), a warped slope, with two buildings and a road on it.
    bool write(int columns, int rows) const
    {
        return writeDem(columns, rows) && writeVectors(QStringLiteral("roads"), roadFeatures())
            && writeVectors(QStringLiteral("buildings"), buildingFeatures());
    }

    // write()'s DEM with the given GeoJSON features (comma-separated, in
    // EPSG:32633) as the roads and the buildings.
    bool writeWithFeatures(int columns, int rows, const QByteArray& roads, const QByteArray& buildings) const
    {
        return writeDem(columns, rows) && writeVectors(QStringLiteral("roads"), roads)
            && writeVectors(QStringLiteral("buildings"), buildings);
    }

    // A city on the same DEM: `roads` two-point roads and `buildings` 12 x 12 m
    // buildings of 9 m spread over the grid, and a one-colour orthophoto
    // "ortophoto.tiff" covering the DEM.
    bool writeCity(int columns, int rows, int roads, int buildings, int red, int green, int blue) const
    {
        const double width = columns * 10.0;
        const double height = rows * 10.0;
        const double top = 5000000.0;
        const int side = std::max(1, int(std::ceil(std::sqrt(double(std::max(roads, buildings))))));
        const double cellX = (width - 40.0) / side;
        const double cellY = (height - 40.0) / side;
        QByteArray roadText;
        QByteArray buildingText;
        for (int i = 0; i < std::max(roads, buildings); ++i) {
            const double x = 500020.0 + (i % side) * cellX;
            const double y = top - 20.0 - (i / side) * cellY;
            const QByteArray sx = QByteArray::number(x, 'f', 1);
            const QByteArray sy = QByteArray::number(y, 'f', 1);
            if (i < roads) {
                roadText += (roadText.isEmpty() ? "" : ",");
                roadText += R"({"type": "Feature", "properties": {"fclass": "residential"}, "geometry": {"type": "LineString", "coordinates": [[)"
                    + sx + ", " + sy + "], [" + QByteArray::number(x + cellX * 0.8, 'f', 1) + ", " + sy + "]]}}";
            }
            if (i < buildings) {
                const QByteArray bx = QByteArray::number(x + 2.0, 'f', 1);
                const QByteArray by = QByteArray::number(y - 4.0, 'f', 1);
                const QByteArray ex = QByteArray::number(x + 14.0, 'f', 1);
                const QByteArray ey = QByteArray::number(y - 16.0, 'f', 1);
                buildingText += (buildingText.isEmpty() ? "" : ",");
                buildingText += R"({"type": "Feature", "properties": {"height": 9.0}, "geometry": {"type": "Polygon", "coordinates": [[[)"
                    + bx + ", " + by + "], [" + ex + ", " + by + "], [" + ex + ", " + ey + "], [" + bx + ", " + ey
                    + "], [" + bx + ", " + by + "]]]}}";
            }
        }
        return writeDem(columns, rows) && writeVectors(QStringLiteral("roads"), roadText)
            && writeVectors(QStringLiteral("buildings"), buildingText)
            && writeOrthophoto(QStringLiteral("ortophoto.tiff"), columns, rows, red, green, blue,
                               {500000.0, top, 500000.0 + width, top - height});
    }

    // An RGB orthophoto GeoTIFF of one colour over the DEM of write() (or
    // over the given upper-left and lower-right corners), for load()'s
    // imagery.
    bool writeOrthophoto(const QString& name, int width, int height, int red, int green, int blue,
                         const std::array<double, 4>& corners = {499900.0, 5000100.0, 501000.0, 4998900.0}) const
    {
        return run(QStringLiteral("gdal_create"),
                   {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-ot"), QStringLiteral("Byte"),
                    QStringLiteral("-outsize"), QString::number(width), QString::number(height),
                    QStringLiteral("-bands"), QStringLiteral("3"), QStringLiteral("-burn"), QString::number(red),
                    QStringLiteral("-burn"), QString::number(green), QStringLiteral("-burn"), QString::number(blue),
                    QStringLiteral("-a_srs"), QStringLiteral("EPSG:32633"), QStringLiteral("-a_ullr"),
                    QString::number(corners[0], 'f', 1), QString::number(corners[1], 'f', 1),
                    QString::number(corners[2], 'f', 1), QString::number(corners[3], 'f', 1), file(name)});
    }

    // Null with the loader's message in error when loading failed. A CPU
    // geometry budget other than 0 replaces the loader's default, and the
    // combined load budget grows with it.
    std::unique_ptr<LoadedScene> load(QString& error, int resolution = 512, std::uint64_t geometryBudget = 0,
                                      const QString& imagery = QString()) const
    {
        SceneOptions options;
        options.imageryPath = imagery;
        options.terrainResolution = resolution;
        if (geometryBudget != 0) {
            options.loadBudgets[3] = geometryBudget;
            options.loadBudgets[1] = std::max<std::uint64_t>(options.loadBudgets[1], geometryBudget + (128ull << 20));
        }
        return loadPreparedScene(path(), options, error, LoadControl());
    }

private:
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForStarted(60000))
            return false;
        process.closeWriteChannel();
        return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    bool writeText(const QString& name, const QByteArray& text) const
    {
        QFile out(file(name));
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    }

    bool writeDem(int columns, int rows) const
    {
        QByteArray text;
        text += "ncols " + QByteArray::number(columns) + "\nnrows " + QByteArray::number(rows) + "\n";
        text += "xllcorner 500000.0\nyllcorner " + QByteArray::number(5000000.0 - rows * 10.0, 'f', 1) + "\n";
        text += "cellsize 10.0\nNODATA_value -9999\n";
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                text += QByteArray::number(100.0 + 0.5 * c + 0.25 * r + 3.0 * std::sin(0.1 * c * r), 'g', 9) + ' ';
            text += '\n';
        }
        const QString ascii = QStringLiteral("dem.asc");
        if (!writeText(ascii, text))
            return false;
        const bool ok = run(QStringLiteral("gdal_translate"),
                            {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"),
                             QStringLiteral("-ot"), QStringLiteral("Float32"), QStringLiteral("-a_srs"),
                             QStringLiteral("EPSG:32633"), file(ascii), file(QStringLiteral("dem.tif"))});
        QFile::remove(file(ascii));
        return ok;
    }

    bool writeVectors(const QString& name, const QByteArray& features) const
    {
        const QString json = name + QStringLiteral(".geojson");
        if (!writeText(json, "{\"type\": \"FeatureCollection\", \"features\": [" + features + "]}"))
            return false;
        const bool ok = run(QStringLiteral("ogr2ogr"),
                            {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                             file(name + QStringLiteral(".shp")), file(json), QStringLiteral("-a_srs"),
                             QStringLiteral("EPSG:32633")});
        QFile::remove(file(json));
        return ok;
    }

    static QByteArray roadFeatures()
    {
        return R"({"type": "Feature", "properties": {"fclass": "primary"},
 "geometry": {"type": "LineString", "coordinates": [[500030.0, 4999900.0], [500150.0, 4999895.0], [500250.0, 4999880.0]]}})";
    }

    static QByteArray buildingFeatures()
    {
        return R"({"type": "Feature", "properties": {"height": 12.0},
 "geometry": {"type": "Polygon", "coordinates": [[[500100.0, 4999950.0], [500120.0, 4999950.0], [500120.0, 4999930.0], [500100.0, 4999930.0], [500100.0, 4999950.0]]]}},
{"type": "Feature", "properties": {"height": null},
 "geometry": {"type": "Polygon", "coordinates": [[[500200.0, 4999940.0], [500215.0, 4999940.0], [500215.0, 4999925.0], [500200.0, 4999925.0], [500200.0, 4999940.0]]]}})";
    }

    QTemporaryDir m_folder;
};

} // namespace Vantrel3D::Testing
