#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vantrel::Viewer::Tests {

// The test pattern: a red ramp along x, a green ramp along y (both repeat
// every 256 pixels) and blue grid lines every 100 pixels.
inline std::array<std::uint8_t, 3> patternPixel(int x, int y)
{
    const bool line = x % 100 == 0 || y % 100 == 0;
    return {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256),
            static_cast<std::uint8_t>(line ? 255 : 60)};
}

struct GeoTiffSpec {
    int width = 1000;
    int height = 700;
    // GDAL's order: origin x, pixel width, row rotation, origin y, column rotation, pixel height.
    std::array<double, 6> geoTransform{0.0, 1.0, 0.0, 700.0, 0.0, -1.0};
    int epsg = 3857; // 0: no coordinate system
    QList<int> overviewFactors;
    std::function<std::array<std::uint8_t, 3>(int, int)> pixel = patternPixel;
};

// Writes a three-band byte GeoTIFF through GDAL (built in memory, then
// copied), with internal overviews when asked. True on success.
inline bool writeGeoTiff(const QString& path, const GeoTiffSpec& spec)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!mem || !tiff)
        return false;
    GDALDataset* source = mem->Create("", spec.width, spec.height, 3, GDT_Byte, nullptr);
    if (!source)
        return false;
    double transform[6];
    std::copy(spec.geoTransform.begin(), spec.geoTransform.end(), transform);
    source->SetGeoTransform(transform);
    if (spec.epsg > 0) {
        OGRSpatialReference reference;
        reference.importFromEPSG(spec.epsg);
        source->SetSpatialRef(&reference);
    }
    std::vector<std::uint8_t> band(static_cast<std::size_t>(spec.width) * spec.height);
    bool ok = true;
    for (int b = 0; b < 3 && ok; ++b) {
        for (int y = 0; y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x)
                band[static_cast<std::size_t>(y) * spec.width + x] = spec.pixel(x, y)[b];
        }
        ok = source->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, spec.width, spec.height, band.data(),
                                                    spec.width, spec.height, GDT_Byte, 0, 0, nullptr)
            == CE_None;
    }
    const QByteArray file = path.toUtf8();
    GDALDataset* copy = ok ? tiff->CreateCopy(file.constData(), source, FALSE, nullptr, nullptr, nullptr) : nullptr;
    GDALClose(source);
    if (!copy)
        return false;
    if (!spec.overviewFactors.isEmpty()) {
        std::vector<int> factors(spec.overviewFactors.begin(), spec.overviewFactors.end());
        ok = copy->BuildOverviews("AVERAGE", static_cast<int>(factors.size()), factors.data(), 0, nullptr, nullptr,
                                  nullptr)
            == CE_None;
    }
    GDALClose(copy);
    return ok;
}

// Reads a byte raster of three bands (or more) as an opaque RGB image.
inline QImage readRgb(const QString& path)
{
    GDALAllRegister();
    GDALDataset* dataset = GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    if (!dataset)
        return {};
    const int w = dataset->GetRasterXSize();
    const int h = dataset->GetRasterYSize();
    QImage image(w, h, QImage::Format_ARGB32);
    std::vector<std::uint8_t> values(static_cast<std::size_t>(w) * h * 3);
    int bands[3] = {1, 2, 3};
    const bool ok = dataset->GetRasterCount() >= 3
        && dataset->RasterIO(GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Byte, 3, bands, 3, 3 * w, 1, nullptr)
            == CE_None;
    GDALClose(dataset);
    if (!ok)
        return {};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = values.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    }
    return image;
}

// Runs one of GDAL's command-line tools; true when it exits with 0.
inline bool runGdalTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace Vantrel::Viewer::Tests
