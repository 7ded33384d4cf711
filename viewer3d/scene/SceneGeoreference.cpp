#include "viewer3d/scene/SceneGeoreference.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/GeoidGrid.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/TerrainSampleLevel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D {

namespace {

QString absoluteInFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || QFileInfo(path).isAbsolute())
        return path;
    return QDir(folder).absoluteFilePath(path);
}

double numberOrNaN(const QJsonValue& value)
{
    return value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

int clampToInt(double value, std::int32_t upper)
{
    return static_cast<int>(std::clamp(value, 0.0, double(upper)));
}

} // namespace

RasterFrame sceneGridFrame(const RasterFrame& demFrame, std::int32_t demWidth, std::int32_t demHeight,
                           std::int32_t columns, std::int32_t rows)
{
    const double sx = double(demWidth) / double(columns);
    const double sy = double(demHeight) / double(rows);
    RasterFrame grid;
    grid.xPerColumn = demFrame.xPerColumn * sx;
    grid.yPerColumn = demFrame.yPerColumn * sx;
    grid.xPerRow = demFrame.xPerRow * sy;
    grid.yPerRow = demFrame.yPerRow * sy;
    grid.originX = demFrame.originX + demFrame.xPerColumn * (sx - 1.0) / 2.0 + demFrame.xPerRow * (sy - 1.0) / 2.0;
    grid.originY = demFrame.originY + demFrame.yPerColumn * (sx - 1.0) / 2.0 + demFrame.yPerRow * (sy - 1.0) / 2.0;
    return grid;
}

std::shared_ptr<SceneReference> createSceneOrigin(const RasterFrame& gridFrame, std::int32_t columns,
                                                  std::int32_t rows, const HorizontalTransform& demTransform,
                                                  const QString& demCrs, const HeightReference& height)
{
    // Fails here, before anything is placed, on a singular geotransform.
    gridFrame.pixel(gridFrame.originX, gridFrame.originY);
    const auto centre = gridFrame.world((columns - 1) / 2.0, (rows - 1) / 2.0);
    const Geodetic position = demTransform.toWgs84(centre[0], centre[1], 0.0);
    auto reference = std::make_shared<SceneReference>(Geodetic{position.longitude, position.latitude, 0.0});
    reference->terrainCrs = demCrs;
    reference->terrainHeight = height;
    return reference;
}

void readSceneReferenceFile(const QString& path, const QString& projectFolder, HeightReference& height)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read scene-reference.json.");
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("Invalid scene-reference.json.");
    const QJsonObject object = document.object();

    if (object.contains(QLatin1String("heightUnit"))) {
        height.unit = object.value(QLatin1String("heightUnit")).toString();
        height.unitAssumed = false;
    }
    if (object.contains(QLatin1String("heightDatum"))) {
        const QJsonValue value = object.value(QLatin1String("heightDatum"));
        const QString datum = value.isString() ? value.toString() : QString();
        if (value.isString() && datum == QLatin1String("unknown"))
            height.datum = HeightDatum::Unknown;
        else if (value.isString() && datum == QLatin1String("ellipsoidal"))
            height.datum = HeightDatum::Ellipsoidal;
        else if (value.isString() && datum == QLatin1String("orthometric"))
            height.datum = HeightDatum::Orthometric;
        else
            throw std::runtime_error("Invalid heightDatum.");
    }
    height.geoidGrid = absoluteInFolder(object.value(QLatin1String("geoidGrid")).toString(), projectFolder);
    height.geoidModel = object.value(QLatin1String("geoidModel")).toString();
    if (object.contains(QLatin1String("sampleScale")))
        height.scale = numberOrNaN(object.value(QLatin1String("sampleScale")));
    if (object.contains(QLatin1String("sampleOffset")))
        height.offset = numberOrNaN(object.value(QLatin1String("sampleOffset")));
}

void validateSceneHeightReference(const QString& projectFolder, HeightReference& height)
{
    height.metres(0.0);
    height.geoid = nullptr;
    if (height.datum != HeightDatum::Orthometric)
        return;
    if (height.geoidGrid.isEmpty() || height.geoidModel.trimmed().isEmpty())
        throw std::runtime_error("Orthometric heights require a geoid grid and model name.");
    height.geoidGrid = QDir(projectFolder).absoluteFilePath(height.geoidGrid);
    // Shared by every copy of the height reference: the grid locks itself.
    auto grid = std::make_shared<GeoidGrid>(height.geoidGrid);
    height.geoid = [grid](double longitude, double latitude) { return grid->undulationAt(longitude, latitude); };
}

void prepareSceneHeightReference(const QString& projectFolder, bool skipFile, HeightReference& height)
{
    const QString path = QDir(projectFolder).filePath(QStringLiteral("scene-reference.json"));
    if (!skipFile && QFileInfo::exists(path))
        readSceneReferenceFile(path, projectFolder, height);
    validateSceneHeightReference(projectFolder, height);
}

void GridRowDegrees::clear()
{
    x.clear();
    y.clear();
    done = 0;
}

void GridRowDegrees::add(const std::array<double, 2>& world)
{
    x.push_back(world[0]);
    y.push_back(world[1]);
}

void GridRowDegrees::transform(const HorizontalTransform& demTransform)
{
    longitude.resize(x.size());
    latitude.resize(x.size());
    done = demTransform.toWgs84Run(x.size(), x.data(), y.data(), longitude.data(), latitude.data());
}

Geodetic GridRowDegrees::at(std::size_t i, const HorizontalTransform& demTransform) const
{
    // Past the run the point goes alone, so that it fails where and as it would.
    return i < done ? Geodetic{longitude[i], latitude[i], 0.0} : demTransform.toWgs84(x[i], y[i], 0.0);
}

void convertSampleHeights(QList<float>& samples, std::int32_t columns, std::optional<double> noData,
                          const RasterFrame& gridFrame, const HorizontalTransform& demTransform,
                          const HeightReference& height, const std::function<void()>& tick,
                          std::vector<std::array<double, 2>>* degrees)
{
    if (columns <= 0)
        throw std::invalid_argument("Invalid terrain sample dimensions");
    float* values = samples.data();
    const qsizetype count = samples.size();
    const auto missing = [noData](double sample) { return !std::isfinite(sample) || (noData && sample == *noData); };
    if (degrees) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        degrees->assign(std::size_t(count), {nan, nan});
    }
    GridRowDegrees rowDegrees;
    for (qsizetype first = 0; first < count; first += columns) {
        const qsizetype last = std::min<qsizetype>(count, first + columns);
        rowDegrees.clear();
        for (qsizetype k = first; k < last; ++k) {
            if (!missing(values[k]))
                rowDegrees.add(gridFrame.world(double(k % columns), double(k / columns)));
        }
        rowDegrees.transform(demTransform);
        std::size_t next = 0;
        for (qsizetype k = first; k < last; ++k) {
            if (tick && k % 256 == 0)
                tick();
            const double sample = values[k];
            if (missing(sample)) {
                values[k] = std::numeric_limits<float>::quiet_NaN();
                continue;
            }
            const Geodetic position = rowDegrees.at(next++, demTransform);
            if (degrees)
                (*degrees)[std::size_t(k)] = {position.longitude, position.latitude};
            values[k] = static_cast<float>(height.ellipsoidal(sample, position.longitude, position.latitude));
        }
    }
}

QRect imageryWindow(double minU, double minV, double maxU, double maxV, std::int32_t imageryWidth,
                    std::int32_t imageryHeight)
{
    if (!(maxU > 0.0 && maxV > 0.0 && minU < imageryWidth && minV < imageryHeight))
        return {};
    const int x0 = clampToInt(std::floor(minU) - 1.0, imageryWidth);
    const int y0 = clampToInt(std::floor(minV) - 1.0, imageryHeight);
    const int x1 = clampToInt(std::ceil(maxU) + 1.0, imageryWidth);
    const int y1 = clampToInt(std::ceil(maxV) + 1.0, imageryHeight);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest imageryRequest(const QRect& window)
{
    Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest request;
    request.x = window.x();
    request.y = window.y();
    request.width = window.width();
    request.height = window.height();
    const int longer = std::max(window.width(), window.height());
    const double scale = longer > 0 ? std::min(4096.0 / double(longer), 1.0) : 1.0;
    request.outputWidth = std::max(1, static_cast<int>(window.width() * scale));
    request.outputHeight = std::max(1, static_cast<int>(window.height() * scale));
    request.overviewLevel = -2;
    return request;
}

ImageryLocation locateImagery(const RasterFrame& gridFrame, std::int32_t columns, std::int32_t rows,
                              const HorizontalTransform& demTransform, const RasterFrame& imageryFrame,
                              const HorizontalTransform& imageryTransform, std::int32_t imageryWidth,
                              std::int32_t imageryHeight, std::uint64_t scratchBudget, const LoadControl& control,
                              const std::vector<std::array<double, 2>>* degrees)
{
    imageryFrame.pixel(imageryFrame.originX, imageryFrame.originY);
    if (columns <= 0 || rows <= 0)
        throw std::invalid_argument("Invalid terrain sample dimensions");
    const std::uint64_t points = std::uint64_t(columns) * std::uint64_t(rows);
    requireTemporaryGridBudget(points * sizeof(std::array<double, 2>), scratchBudget);

    ImageryLocation location;
    location.coordinates.reserve(points);
    location.minU = location.minV = std::numeric_limits<double>::infinity();
    location.maxU = location.maxV = -std::numeric_limits<double>::infinity();
    GridRowDegrees rowDegrees;
    for (std::int32_t row = 0; row < rows; ++row) {
        control.report(35, QStringLiteral("Locating imagery over terrain"));
        if (!degrees) {
            rowDegrees.clear();
            for (std::int32_t column = 0; column < columns; ++column)
                rowDegrees.add(gridFrame.world(column, row));
            rowDegrees.transform(demTransform);
        }
        for (std::int32_t column = 0; column < columns; ++column) {
            Geodetic position;
            if (degrees) {
                const auto& known = (*degrees)[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
                position = Geodetic{known[0], known[1], 0.0};
            } else {
                position = rowDegrees.at(std::size_t(column), demTransform);
            }
            std::array<double, 2> pixel{std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::quiet_NaN()};
            try {
                const auto source = imageryTransform.fromWgs84(position.longitude, position.latitude);
                pixel = imageryFrame.pixel(source[0], source[1]);
            } catch (const std::runtime_error&) {
                // The transform reports a point it cannot convert by throwing.
            }
            if (!std::isfinite(pixel[0]) || !std::isfinite(pixel[1]))
                throw std::runtime_error("Cannot locate terrain in imagery CRS.");
            const double u = pixel[0] + 0.5;
            const double v = pixel[1] + 0.5;
            location.coordinates.push_back({u, v});
            location.minU = std::min(location.minU, u);
            location.minV = std::min(location.minV, v);
            location.maxU = std::max(location.maxU, u);
            location.maxV = std::max(location.maxV, v);
        }
    }
    location.window =
        imageryWindow(location.minU, location.minV, location.maxU, location.maxV, imageryWidth, imageryHeight);
    return location;
}

} // namespace Vantrel3D
