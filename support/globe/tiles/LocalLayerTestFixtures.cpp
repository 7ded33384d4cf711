#include "support/globe/tiles/LocalLayerTestFixtures.h"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <numbers>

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

} // namespace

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
