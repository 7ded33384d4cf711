#include "viewer3d/models/PointCloudPlacing.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "viewer3d/geometry/HeightReference.h"
#include "viewer3d/geometry/HorizontalTransform.h"
#include "viewer3d/geometry/LargeBufferReserve.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PointAttributes.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Vantrel3D {
namespace {

constexpr int palette[10][3] = {{170, 170, 170}, {230, 210, 160}, {150, 105, 65}, {70, 185, 80},
                                {30, 145, 50},   {15, 105, 30},   {235, 95, 65},  {235, 40, 235},
                                {230, 200, 30},  {50, 140, 240}};

void setColour(TerrainVertex& v, const QColor& colour)
{
    // An HSV colour would convert itself to RGB once per channel read.
    const QColor rgb = colour.spec() == QColor::Hsv ? colour.toRgb() : colour;
    v.baseColor[0] = static_cast<float>(rgb.redF());
    v.baseColor[1] = static_cast<float>(rgb.greenF());
    v.baseColor[2] = static_cast<float>(rgb.blueF());
}

// The preview model, left mutable so that placement can move it into the
// scene without copying every vertex and point again.
std::shared_ptr<PlacedModel> previewModel(const LasPointCloud& cloud, PointStyle style)
{
    if (cloud.points.empty())
        throw std::runtime_error("Empty point cloud.");
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                    std::numeric_limits<double>::lowest()};
    std::uint16_t intensityLow = 65535, intensityHigh = 0;
    std::uint16_t colourHigh = 0;
    for (const LasPoint& p : cloud.points) {
        colourHigh = std::max({colourHigh, p.red, p.green, p.blue});
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
        intensityLow = std::min(intensityLow, p.intensity);
        intensityHigh = std::max(intensityHigh, p.intensity);
    }
    if (cloud.copc) {
        intensityLow = 0;
        intensityHigh = 65535;
    }
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-12});
    const double hx = (hi[0] - lo[0]) / 2.0, hy = (hi[1] - lo[1]) / 2.0, hz = (hi[2] - lo[2]) / 2.0;
    const double zLow = cloud.copc ? cloud.minZ : lo[2];
    const double zHigh = cloud.copc ? cloud.maxZ : hi[2];
    // Many writers store 8-bit colours in the 16-bit fields: a cloud whose
    // colours all fit in 8 bits is read as 8-bit, as a whole, so that one
    // cloud is never coloured on two scales.
    const std::uint16_t colourScale = colourHigh <= 255 ? 257 : 1;

    auto model = std::make_shared<PlacedModel>();
    auto attributes = std::make_shared<PointAttributes>();
    attributes->points.reserve(cloud.points.size());
    adviseLargeBuffer(attributes->points.data(), cloud.points.size() * sizeof(LasPoint));
    attributes->points.assign(cloud.points.begin(), cloud.points.end());
    attributes->hasRgb = cloud.hasRgb;
    attributes->crs = cloud.crs;
    attributes->heightNote = QStringLiteral("Source Z; height reference not assigned");
    model->pointAttributes = attributes;
    model->source = cloud.path;
    model->vertices.reserve(cloud.points.size());
    adviseLargeBuffer(model->vertices.data(), cloud.points.size() * sizeof(TerrainVertex));
    for (const LasPoint& p : cloud.points) {
        TerrainVertex v;
        v.position[0] = static_cast<float>(2.0 * (p.x - lo[0] - hx) / extent);
        v.position[1] = static_cast<float>(2.0 * (p.z - lo[2] - hz) / extent);
        v.position[2] = static_cast<float>(-2.0 * (p.y - lo[1] - hy) / extent);
        v.normal[0] = 0.0f;
        v.normal[1] = 1.0f;
        v.normal[2] = 0.0f;
        v.material = 0.0f;
        v.morphHeightUv[0] = 1.0f;
        v.morphHeightUv[1] = 0.0f;
        v.morphHeightUv[2] = 0.0f;
        v.morphNormal[0] = 0.0f;
        v.morphNormal[1] = 1.0f;
        v.morphNormal[2] = 0.0f;
        if (style == PointStyle::Rgb && cloud.hasRgb) {
            setColour(v, QColor::fromRgba64(std::uint16_t(p.red * colourScale), std::uint16_t(p.green * colourScale),
                                             std::uint16_t(p.blue * colourScale)));
        } else if (style == PointStyle::Intensity) {
            const double t = intensityHigh > intensityLow
                                 ? double(p.intensity - intensityLow) / double(intensityHigh - intensityLow)
                                 : double(p.intensity) / 65535.0;
            setColour(v, QColor::fromRgbF(float(t), float(t), float(t)));
        } else if (style == PointStyle::Classification) {
            const int* c = palette[p.classification % 10];
            setColour(v, QColor(c[0], c[1], c[2]));
        } else {
            const double t = zHigh > zLow ? std::clamp((p.z - zLow) / (zHigh - zLow), 0.0, 1.0) : 0.5;
            setColour(v, QColor::fromHsvF(float((1.0 - t) * 0.65), 0.85f, 0.95f));
        }
        model->vertices.push_back(v);
    }
    auto materials = std::make_shared<ModelMaterials>();
    materials->atlas = QImage(1, 1, QImage::Format_RGBA8888);
    materials->atlas.fill(Qt::white);
    ModelMaterialInstance instance;
    instance.flags = float(ModelMaterialInstance::PointMaterial);
    instance.baseColorRect = {0.0f, 0.0f, 1.0f, 1.0f};
    materials->instances.push_back(instance);
    materials->ranges.push_back({0, static_cast<std::uint32_t>(model->vertices.size()), 0});
    model->materials = materials;
    return model;
}

} // namespace

std::shared_ptr<const PlacedModel> pointPreview(const LasPointCloud& cloud, PointStyle style)
{
    return previewModel(cloud, style);
}

std::shared_ptr<const PlacedModel> placePointCloud(const LasPointCloud& cloud, PointStyle style, const QString& crs,
                                                   const HeightReference& heights,
                                                   std::shared_ptr<const SceneReference> scene,
                                                   const std::atomic<bool>& cancel)
{
    if (!scene || scene->terrainHeight.datum == HeightDatum::Unknown)
        throw std::runtime_error("Open a scene with a verified height reference.");
    if (heights.datum == HeightDatum::Unknown || heights.unitAssumed)
        throw std::runtime_error("Select the point height datum and unit.");
    const auto system = Vantrel::Core::CoordinateSystems::CoordinateSystemFactory::fromUserInput(crs);
    if (!system || (!system->isGeographic() && !system->isProjected()))
        throw std::runtime_error(
            "Use a geographic or projected horizontal CRS; ECEF/compound input is not supported here.");
    if (cloud.points.empty() || cloud.points.size() > 250000)
        throw std::runtime_error("Point placement supports 1..250000 sampled points.");

    const HorizontalTransform transform(crs);
    // The preview is ours alone until returned, so it is placed in place.
    const std::shared_ptr<PlacedModel> model = previewModel(cloud, style);
    PointAttributes& attributes = *model->pointAttributes;
    attributes.crs = crs;
    attributes.heightNote = heights.description();
    model->reference = scene;
    model->source = cloud.path;

    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                   std::numeric_limits<float>::lowest()};
    // Points go to WGS84 a block at a time, one transformation call per block;
    // a point the block stops at is converted alone, which throws as before.
    // Cancellation is still seen every 256 points, before any point's error.
    constexpr std::size_t cancelStride = 256;
    constexpr std::size_t block = 16 * cancelStride;
    std::vector<double> scratch(4 * block);
    double* const sourceX = scratch.data();
    double* const sourceY = sourceX + block;
    double* const longitudes = sourceY + block;
    double* const latitudes = longitudes + block;
    std::size_t blockFirst = 0;
    std::size_t blockDone = 0;
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        const LasPoint& p = cloud.points[i];
        if (i % cancelStride == 0 && cancel.load(std::memory_order_relaxed))
            throw std::runtime_error("Point placement cancelled.");
        if (i % block == 0) {
            const std::size_t count = std::min(block, cloud.points.size() - i);
            for (std::size_t k = 0; k < count; ++k) {
                sourceX[k] = cloud.points[i + k].x;
                sourceY[k] = cloud.points[i + k].y;
            }
            blockFirst = i;
            blockDone = transform.toWgs84Run(count, sourceX, sourceY, longitudes, latitudes);
        }
        const std::size_t k = i - blockFirst;
        const Geodetic g = k < blockDone ? Geodetic{longitudes[k], latitudes[k], 0.0} : transform.toWgs84(p.x, p.y, 0.0);
        const double h = heights.ellipsoidal(p.z, g.longitude, g.latitude);
        if (!std::isfinite(h) || std::fabs(h) > 100000.0)
            throw std::runtime_error("Invalid point height.");
        const Vec3d r = scene->toRender(scene->toEnu({g.longitude, g.latitude, h}), 1.0);
        const double xyz[3] = {r.x, r.y, r.z};
        TerrainVertex& v = model->vertices[i];
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(xyz[a]) || std::fabs(xyz[a]) > 20.0)
                throw std::runtime_error("Point cloud is outside the local scene display range. Check the CRS.");
            v.position[a] = static_cast<float>(xyz[a]);
            lo[a] = std::min(lo[a], v.position[a]);
            hi[a] = std::max(hi[a], v.position[a]);
        }
        if (i == 0)
            model->anchor = {g.longitude, g.latitude, h};
    }
    model->boundsCentre = {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f};
    const double dx = double(hi[0]) - lo[0], dy = double(hi[1]) - lo[1], dz = double(hi[2]) - lo[2];
    model->boundsRadius = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0);
    if (cancel.load(std::memory_order_relaxed))
        throw std::runtime_error("Point placement cancelled.");
    return model;
}

} // namespace Vantrel3D
