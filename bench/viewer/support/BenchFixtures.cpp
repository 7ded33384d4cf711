#include "BenchFixtures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace Vantrel::Bench {

namespace {

constexpr double WorldHalf = 20037508.342789244;

QString readyMarker(const QString& path)
{
    return path + QStringLiteral(".ready");
}

// Runs `write` once per fixture: a file marks a finished one, so an
// interrupted run is written again. Benchmarks running at the same time share
// the folder: a lock file lets one of them write while the others wait, and
// the marker is looked at again under the lock.
QString cached(const QString& fileName, const std::function<bool(const QString&)>& write)
{
    const QString folder = benchFixtureFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(fileName);
    if (QFileInfo::exists(readyMarker(path)))
        return path;
    QDir().mkpath(QFileInfo(path).path());
    QLockFile lock(path + QStringLiteral(".lock"));
    // Large fixtures take minutes to write: only the lock of a writer that is
    // no longer running counts as stale. A live writer that holds it for an
    // hour is taken as hung.
    lock.setStaleLockTime(std::chrono::milliseconds::zero());
    if (!lock.tryLock(std::chrono::hours(1))) {
        qWarning("bench fixtures: cannot lock %s", qPrintable(path));
        return QString();
    }
    if (QFileInfo::exists(readyMarker(path)))
        return path;
    GDALAllRegister();
    if (!write(path))
        return QString();
    QFile marker(readyMarker(path));
    if (!marker.open(QIODevice::WriteOnly))
        return QString();
    return path;
}

// A shapefile layer with the two integer fields every vector fixture has.
struct ShapefileWriter {
    GDALDataset* dataset = nullptr;
    OGRLayer* layer = nullptr;
    std::int64_t next = 0;

    ShapefileWriter(const QString& path, OGRwkbGeometryType type)
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        if (QFileInfo::exists(path))
            driver->Delete(path.toUtf8().constData());
        dataset = driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
        if (!dataset)
            return;
        layer = dataset->CreateLayer(QFileInfo(path).completeBaseName().toUtf8().constData(), nullptr, type, nullptr);
        OGRFieldDefn id("id", OFTInteger);
        OGRFieldDefn kind("kind", OFTInteger);
        if (!layer || layer->CreateField(&id) != OGRERR_NONE || layer->CreateField(&kind) != OGRERR_NONE)
            layer = nullptr;
    }
    ~ShapefileWriter()
    {
        if (dataset)
            GDALClose(dataset);
    }
    bool add(const OGRGeometry& geometry)
    {
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField(0, static_cast<int>(next));
        feature.SetField(1, static_cast<int>(next % 4));
        ++next;
        feature.SetGeometry(&geometry);
        return layer->CreateFeature(&feature) == OGRERR_NONE;
    }
    bool ok() const { return layer != nullptr; }
};

} // namespace

QString benchFixtureFolder()
{
    QString folder = qEnvironmentVariable("VANTREL_BENCH_FIXTURES");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        return folder;
    }
    // The default name in a shared temporary directory can be taken by
    // anyone: it is made private (an own folder others can write to is
    // closed), and one that is not this user's own folder is refused.
    folder = QDir(QDir::tempPath()).filePath(QStringLiteral("vantrel-bench-fixtures"));
    const QByteArray local = QFile::encodeName(folder);
    ::mkdir(local.constData(), 0700);
    struct stat status {};
    if (::lstat(local.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(local.constData(), 0700) != 0)) {
        qWarning("bench fixtures: %s is not a folder of this user; set VANTREL_BENCH_FIXTURES", qPrintable(folder));
        return QString();
    }
    return folder;
}

QString polygonShapefile(const QString& name, int count, const BenchExtent& extent, double sizeUnit)
{
    return cached(name + QStringLiteral(".shp"), [&](const QString& path) {
        ShapefileWriter out(path, wkbPolygon);
        if (!out.ok())
            return false;
        std::mt19937 random(20261214u);
        std::weibull_distribution<double> width(1.6, 1.1);
        std::lognormal_distribution<double> aspect(0.0, 0.35);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double margin = 3.0 * sizeUnit;
        for (int i = 0; i < count; ++i) {
            const double w = std::min(width(random), 6.0) * sizeUnit;
            const double h = std::min(w * aspect(random), 6.0 * sizeUnit);
            const double cx = extent.xMin + margin + unit(random) * (extent.width() - 2 * margin);
            const double cy = extent.yMin + margin + unit(random) * (extent.height() - 2 * margin);
            OGRLinearRing ring;
            for (int k = 0; k < 12; ++k) {
                const double angle = k * 2 * M_PI / 12;
                const double jitter = 0.75 + 0.25 * unit(random);
                ring.addPoint(cx + std::cos(angle) * w / 2 * jitter, cy + std::sin(angle) * h / 2 * jitter);
            }
            ring.closeRings();
            OGRPolygon polygon;
            polygon.addRing(&ring);
            if (!out.add(polygon))
                return false;
        }
        return true;
    });
}

QString pointShapefile(const QString& name, int count, const BenchExtent& extent)
{
    return cached(name + QStringLiteral(".shp"), [&](const QString& path) {
        ShapefileWriter out(path, wkbPoint);
        if (!out.ok())
            return false;
        std::mt19937 random(1214u);
        std::uniform_real_distribution<double> x(extent.xMin, extent.xMax);
        std::uniform_real_distribution<double> y(extent.yMin, extent.yMax);
        for (int i = 0; i < count; ++i) {
            const double px = x(random);
            const OGRPoint point(px, y(random));
            if (!out.add(point))
                return false;
        }
        return true;
    });
}

QString lineShapefile(const QString& name, int count, const BenchExtent& extent, double step)
{
    return cached(name + QStringLiteral(".shp"), [&](const QString& path) {
        ShapefileWriter out(path, wkbLineString);
        if (!out.ok())
            return false;
        std::mt19937 random(4711u);
        std::uniform_real_distribution<double> x(extent.xMin, extent.xMax);
        std::uniform_real_distribution<double> y(extent.yMin, extent.yMax);
        std::normal_distribution<double> turn(0.0, 0.5);
        std::uniform_real_distribution<double> heading(0.0, 2 * M_PI);
        for (int i = 0; i < count; ++i) {
            double px = x(random);
            double py = y(random);
            double angle = heading(random);
            OGRLineString line;
            for (int k = 0; k < 8; ++k) {
                line.addPoint(std::clamp(px, extent.xMin, extent.xMax), std::clamp(py, extent.yMin, extent.yMax));
                angle += turn(random);
                px += std::cos(angle) * step;
                py += std::sin(angle) * step;
            }
            if (!out.add(line))
                return false;
        }
        return true;
    });
}

QString rasterGeoTiff(const QString& name, int size, double pixel, bool overviews)
{
    const QString base = cached(name + QStringLiteral(".tif"), [&](const QString& path) {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        char** options = nullptr;
        options = CSLSetNameValue(options, "TILED", "YES");
        options = CSLSetNameValue(options, "BLOCKXSIZE", "512");
        options = CSLSetNameValue(options, "BLOCKYSIZE", "512");
        options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
        options = CSLSetNameValue(options, "PHOTOMETRIC", "RGB");
        GDALDataset* dataset = driver->Create(path.toUtf8().constData(), size, size, 3, GDT_Byte, options);
        CSLDestroy(options);
        if (!dataset)
            return false;
        double transform[6] = {0.0, pixel, 0.0, size * pixel, 0.0, -pixel};
        dataset->SetGeoTransform(transform);
        constexpr int Rows = 512;
        std::vector<GByte> strip(static_cast<size_t>(size) * Rows * 3);
        bool ok = true;
        for (int row = 0; row < size && ok; row += Rows) {
            const int rows = std::min(Rows, size - row);
            for (int r = 0; r < rows; ++r) {
                const int y = row + r;
                GByte* line = strip.data() + static_cast<size_t>(r) * size * 3;
                for (int x = 0; x < size; ++x) {
                    const bool grid = x % 500 < 3 || y % 500 < 3;
                    line[x * 3] = grid ? 40 : static_cast<GByte>(x * 255LL / size);
                    line[x * 3 + 1] = grid ? 40 : static_cast<GByte>(y * 255LL / size);
                    line[x * 3 + 2] = grid ? 40 : static_cast<GByte>(((x / 97) ^ (y / 89)) & 0xff);
                }
            }
            ok = dataset->RasterIO(GF_Write, 0, row, size, rows, strip.data(), size, rows, GDT_Byte, 3, nullptr, 3,
                                   static_cast<GSpacing>(size) * 3, 1, nullptr)
                == CE_None;
        }
        GDALClose(dataset);
        return ok;
    });
    if (base.isEmpty())
        return base;
    if (!overviews) {
        // Overviews a reader built beside the file on its own would make
        // this the other case.
        QFile::remove(base + QStringLiteral(".ovr"));
        return base;
    }
    // The same pixels under another name, so that only this name finds the
    // external overviews.
    return cached(name + QStringLiteral("_ovr.tif"), [&](const QString& path) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".ovr"));
        if (::link(base.toUtf8().constData(), path.toUtf8().constData()) != 0 && !QFile::copy(base, path))
            return false;
        // Opened read-only, the overviews go to an external ".ovr" file.
        GDALDatasetH dataset = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
        if (!dataset)
            return false;
        int factors[] = {2, 4, 8, 16, 32, 64, 128};
        const bool ok = GDALBuildOverviews(dataset, "AVERAGE", 7, factors, 0, nullptr, nullptr, nullptr) == CE_None;
        GDALClose(dataset);
        return ok;
    });
}

QString parcelsGeoPackage(const QString& name, int featureCount, unsigned seed, double baseSize)
{
    const QString folder =
        QStringLiteral("%1-%2-seed%3-size%4").arg(name).arg(featureCount).arg(seed).arg(baseSize);
    return cached(folder + QStringLiteral("/Parcels.gpkg"), [&](const QString& path) {
        const QString geoJson = path + QStringLiteral(".geojson");
        QFile file(geoJson);
        if (!file.open(QIODevice::WriteOnly))
            return false;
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
                       + R"(,"kind":"k)" + QByteArray::number(i % 7)
                       + R"("},"geometry":{"type":"Polygon","coordinates":[[[)" + sx + "," + sy + "],[" + ex + ","
                       + sy + "],[" + ex + "," + ey + "],[" + sx + "," + ey + "],[" + sx + "," + sy + "]]]}}");
        }
        file.write("]}");
        file.close();
        // Left over from an interrupted run, it would make ogr2ogr refuse the layer.
        QFile::remove(path);
        const bool ok = QProcess::execute(QStringLiteral("ogr2ogr"),
                                          {QStringLiteral("-f"), QStringLiteral("GPKG"), path, geoJson,
                                           QStringLiteral("-nln"), QStringLiteral("Parcels"),
                                           QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")})
            == 0;
        QFile::remove(geoJson);
        return ok;
    });
}

QString flatGeoTiffWithOverviews(const QString& name, int width, int height)
{
    return cached(QStringLiteral("%1-%2x%3.tif").arg(name).arg(width).arg(height), [&](const QString& path) {
        QFile::remove(path);
        const int created = QProcess::execute(
            QStringLiteral("gdal_create"),
            {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"),
             QString::number(width), QString::number(height), QStringLiteral("-bands"), QStringLiteral("3"),
             QStringLiteral("-burn"), QStringLiteral("40"), QStringLiteral("-burn"), QStringLiteral("120"),
             QStringLiteral("-burn"), QStringLiteral("200"), QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857"),
             QStringLiteral("-a_ullr"), QStringLiteral("0"), QString::number(height * 10),
             QString::number(width * 10), QStringLiteral("0"), path});
        return created == 0
            && QProcess::execute(QStringLiteral("gdaladdo"), {QStringLiteral("-q"), path, QStringLiteral("2"),
                                                              QStringLiteral("4"), QStringLiteral("8"),
                                                              QStringLiteral("16")})
            == 0;
    });
}

QString deflateGeoTiff(const QString& name, int size, bool oneStrip)
{
    const QString source = rasterGeoTiff(name + QStringLiteral("-source"), 2000, 10.0 * size / 2000.0, false);
    if (source.isEmpty())
        return QString();
    const QString layout = oneStrip ? QStringLiteral("strip") : QStringLiteral("tiled");
    return cached(QStringLiteral("%1-%2-%3.tif").arg(name).arg(size).arg(layout), [&](const QString& path) {
        QFile::remove(path);
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-outsize"), QString::number(size),
                              QString::number(size), QStringLiteral("-r"), QStringLiteral("bilinear"),
                              QStringLiteral("-co"), QStringLiteral("COMPRESS=DEFLATE")};
        arguments << QStringLiteral("-co")
                  << (oneStrip ? QStringLiteral("BLOCKYSIZE=%1").arg(size) : QStringLiteral("TILED=YES"));
        return QProcess::execute(QStringLiteral("gdal_translate"), arguments << source << path) == 0;
    });
}

QString xyzTileFolder(const QString& name, int zMin, int zMax, const BenchExtent& mercator)
{
    const QString marker = cached(name, [&](const QString& folder) {
        for (int z = zMin; z <= zMax; ++z) {
            const int n = 1 << z;
            const double span = 2 * WorldHalf / n;
            const auto column = [&](double x) { return std::clamp(int(std::floor((x + WorldHalf) / span)), 0, n - 1); };
            const auto row = [&](double y) { return std::clamp(int(std::floor((WorldHalf - y) / span)), 0, n - 1); };
            const int x0 = std::max(0, column(mercator.xMin) - 1), x1 = std::min(n - 1, column(mercator.xMax) + 1);
            const int y0 = std::max(0, row(mercator.yMax) - 1), y1 = std::min(n - 1, row(mercator.yMin) + 1);
            for (int x = x0; x <= x1; ++x) {
                const QString columnFolder = QStringLiteral("%1/%2/%3").arg(folder).arg(z).arg(x);
                if (!QDir().mkpath(columnFolder))
                    return false;
                for (int y = y0; y <= y1; ++y) {
                    QImage tile(256, 256, QImage::Format_RGB32);
                    tile.fill(QColor::fromHsv((x * 37 + y * 91 + z * 53) % 360, 90 + (x + y) % 120, 230));
                    QPainter painter(&tile);
                    painter.setPen(QColor(60, 60, 60));
                    painter.drawRect(0, 0, 255, 255);
                    painter.drawLine(0, 0, 255, 255);
                    painter.end();
                    if (!tile.save(QStringLiteral("%1/%2.png").arg(columnFolder).arg(y), "PNG"))
                        return false;
                }
            }
        }
        return true;
    });
    return marker;
}

} // namespace Vantrel::Bench
