#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <QFile>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

namespace LocalLayerTest {

namespace {

constexpr double kFixtureHalfWorld = 20037508.342789244;

std::vector<char*> fixtureArgv(QList<QByteArray>& arguments)
{
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Offset in the file of the StripOffsets value of a one-strip (Big)TIFF's
// first directory and its width in bytes; 0 when not found.
std::pair<qint64, int> stripOffsetsValue(const QByteArray& bytes)
{
    if (bytes.size() < 16 || !bytes.startsWith("II"))
        return {0, 0};
    const auto read = [&](qint64 at, int size) {
        std::uint64_t value = 0;
        if (at >= 0 && at + size <= bytes.size())
            std::memcpy(&value, bytes.constData() + at, std::size_t(size));
        return value;
    };
    const bool big = read(2, 2) == 43;
    const qint64 directory = qint64(big ? read(8, 8) : read(4, 4));
    const qint64 entries = qint64(read(directory, big ? 8 : 2));
    const int entrySize = big ? 20 : 12;
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 entry = directory + (big ? 8 : 2) + i * entrySize;
        if (read(entry, 2) != 273)
            continue;
        const std::uint64_t type = read(entry + 2, 2);
        const int width = type == 16 ? 8 : type == 4 ? 4 : 2;
        return {entry + (big ? 12 : 8), width};
    }
    return {0, 0};
}

} // namespace

bool createDamagedOneStrip(const QString& path, const QStringList& creationOptions, StripDamage damage)
{
    GridSpec spec = geographicGrid({1100, 1000, 10.0, 50.0, 0.001}, 3, GDT_Byte);
    spec.creationOptions = creationOptions;
    spec.creationOptions << QStringLiteral("BLOCKYSIZE=1000")
                         << (damage == StripDamage::ThirdBand ? QStringLiteral("INTERLEAVE=BAND")
                                                               : QStringLiteral("INTERLEAVE=PIXEL"));
    // Noise: no codec brings a strip under a megabyte.
    const auto noise = [](int band, int x, int y) {
        std::uint32_t h = std::uint32_t(band) * 2654435761u ^ std::uint32_t(x) * 40503u ^ std::uint32_t(y) * 2246822519u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return double(h & 255u);
    };
    if (!createGrid(path, spec, noise))
        return false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    {
        std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_RASTER));
        GDALRasterBand* band = dataset ? dataset->GetRasterBand(damage == StripDamage::ThirdBand ? 3 : 1) : nullptr;
        const char* at = band ? band->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF") : nullptr;
        const char* bytes = band ? band->GetMetadataItem("BLOCK_SIZE_0_0", "TIFF") : nullptr;
        if (at == nullptr || bytes == nullptr)
            return false;
        offset = std::strtoull(at, nullptr, 10);
        size = std::strtoull(bytes, nullptr, 10);
    }
    QFile file(path);
    if (size <= (1u << 20) || !file.open(QIODevice::ReadWrite))
        return false;
    switch (damage) {
    case StripDamage::Garbage:
    case StripDamage::ThirdBand: {
        QByteArray garbage(4096, Qt::Uninitialized);
        for (qsizetype i = 0; i < garbage.size(); ++i)
            garbage[i] = char(static_cast<unsigned char>(noise(7, int(i), 3)));
        return file.seek(qint64(offset)) && file.write(garbage) == garbage.size();
    }
    case StripDamage::Zeros: {
        const QByteArray zeros(qsizetype(size - size / 2), '\0');
        return file.seek(qint64(offset + size / 2)) && file.write(zeros) == zeros.size();
    }
    case StripDamage::OffsetIntoHeader: {
        const auto [at, width] = stripOffsetsValue(file.read(65536));
        QByteArray value(width, '\0');
        value[0] = 8; // little-endian 8: inside the header and first directory
        return at > 0 && file.seek(at) && file.write(value) == width;
    }
    }
    return false;
}

bool createGrid(const QString& path, const GridSpec& spec, const GridValue& value)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (driver == nullptr)
        return false;
    QList<QByteArray> options;
    for (const QString& option : spec.creationOptions)
        options << option.toUtf8();
    std::vector<char*> optionArgv = fixtureArgv(options);
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(path.toUtf8().constData(), spec.width, spec.height, spec.bands, spec.type, optionArgv.data()));
    if (!dataset)
        return false;
    if (spec.geoTransform) {
        std::array<double, 6> gt = *spec.geoTransform;
        dataset->SetGeoTransform(gt.data());
    }
    if (!spec.projection.isEmpty()) {
        OGRSpatialReference reference;
        if (reference.SetFromUserInput(spec.projection.toUtf8().constData()) != OGRERR_NONE)
            return false;
        dataset->SetSpatialRef(&reference);
    }
    std::vector<double> row(value ? static_cast<std::size_t>(spec.width) : 0);
    for (int band = 1; band <= spec.bands; ++band) {
        GDALRasterBand* rasterBand = dataset->GetRasterBand(band);
        if (spec.noData)
            rasterBand->SetNoDataValue(*spec.noData);
        if (spec.alphaLast && band == spec.bands)
            rasterBand->SetColorInterpretation(GCI_AlphaBand);
        for (int y = 0; value && y < spec.height; ++y) {
            for (int x = 0; x < spec.width; ++x)
                row[static_cast<std::size_t>(x)] = value(band, x, y);
            if (rasterBand->RasterIO(GF_Write, 0, y, spec.width, 1, row.data(), spec.width, 1, GDT_Float64, 0, 0,
                                     nullptr)
                != CE_None)
                return false;
        }
    }
    return true;
}

GridSpec geographicGrid(const GeographicGrid& grid, int bands, GDALDataType type)
{
    GridSpec spec;
    spec.width = grid.width;
    spec.height = grid.height;
    spec.bands = bands;
    spec.type = type;
    spec.projection = QStringLiteral("EPSG:4326");
    spec.geoTransform = std::array<double, 6>{grid.west, grid.pixel, 0.0, grid.north, 0.0, -grid.pixel};
    return spec;
}

GridSpec offDiscGrid()
{
    GridSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.projection = QStringLiteral("+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84");
    spec.geoTransform = std::array<double, 6>{-6.4e6, 8.0e5, 0.0, 6.4e6, 0.0, -8.0e5};
    return spec;
}

std::array<double, 4> mercatorTileBox(int z, int x, int y)
{
    const double size = 2.0 * kFixtureHalfWorld / std::ldexp(1.0, z);
    const double west = x * size - kFixtureHalfWorld;
    const double north = kFixtureHalfWorld - y * size;
    return {west, north - size, west + size, north};
}

Vantrel3D::GlobeRuntime::TileKey tileKeyAt(int z, double longitude, double latitude)
{
    const double n = std::ldexp(1.0, z);
    const double lat = latitude * std::numbers::pi / 180.0;
    const double x = (longitude + 180.0) / 360.0 * n;
    const double y = (1.0 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2.0 * n;
    return {z, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
}

std::vector<std::vector<double>> warpTile(const QString& source, int z, int x, int y,
                                          const QStringList& extraArguments)
{
    GDALAllRegister();
    const auto box = mercatorTileBox(z, x, y);
    QList<QByteArray> arguments{"-of", "MEM", "-t_srs", "EPSG:3857", "-te"};
    for (const double value : box)
        arguments << QByteArray::number(value, 'g', 17);
    arguments << "-ts" << "256" << "256" << "-r" << "bilinear" << "-et" << "0";
    for (const QString& argument : extraArguments)
        arguments << argument.toUtf8();
    std::vector<char*> argv = fixtureArgv(arguments);
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
    GDALDatasetH input = GDALOpen(source.toUtf8().constData(), GA_ReadOnly);
    std::vector<std::vector<double>> bands;
    if (options != nullptr && input != nullptr) {
        GDALDatasetH output = GDALWarp("", nullptr, 1, &input, options, nullptr);
        if (output != nullptr) {
            for (int band = 1; band <= GDALGetRasterCount(output); ++band) {
                std::vector<double> values(256 * 256);
                if (GDALRasterIO(GDALGetRasterBand(output, band), GF_Read, 0, 0, 256, 256, values.data(), 256, 256,
                                 GDT_Float64, 0, 0)
                    == CE_None)
                    bands.push_back(std::move(values));
            }
            GDALClose(output);
        }
    }
    if (input != nullptr)
        GDALClose(input);
    GDALWarpAppOptionsFree(options);
    return bands;
}

Vantrel3D::GlobeRuntime::DecodedTile readTile(const Vantrel3D::GlobeRuntime::TileReader& reader,
                                              Vantrel3D::GlobeRuntime::TileKey key)
{
    const std::atomic<bool> cancelled{false};
    return reader(key, cancelled);
}

std::array<double, 2> transformPoint(const QString& source, const QString& target, double x, double y)
{
    OGRSpatialReference from;
    from.SetFromUserInput(source.toUtf8().constData());
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference to;
    to.SetFromUserInput(target.toUtf8().constData());
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&from, &to));
    if (!transform || !transform->Transform(1, &x, &y))
        return {std::nan(""), std::nan("")};
    return {x, y};
}

void transformPoints(const QString& source, const QString& target, std::vector<double>& x, std::vector<double>& y)
{
    OGRSpatialReference from;
    from.SetFromUserInput(source.toUtf8().constData());
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference to;
    to.SetFromUserInput(target.toUtf8().constData());
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&from, &to));
    std::vector<int> success(x.size(), 0);
    if (transform)
        transform->Transform(x.size(), x.data(), y.data(), nullptr, success.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!success[i])
            x[i] = y[i] = std::nan("");
    }
}

std::array<double, 2> projectPoint(const QString& target, double longitude, double latitude)
{
    return transformPoint(QStringLiteral("EPSG:4326"), target, longitude, latitude);
}

} // namespace LocalLayerTest
