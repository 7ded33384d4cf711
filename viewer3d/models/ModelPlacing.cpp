#include "viewer3d/models/ModelPlacing.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModelGeometry.h"
#include "viewer3d/scene/EcefModelTransform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

constexpr double degrees = 0.017453292519943295;
constexpr std::size_t maxAnchorVertices = 58254;
constexpr std::size_t maxTileVertices = 932067;

std::shared_ptr<PlacedModel> startPlaced(const GltfModel& model, std::shared_ptr<const SceneReference> reference,
                                         const ModelPlacement& placement)
{
    auto placed = std::make_shared<PlacedModel>();
    placed->featureRecords = model.featureRecords;
    placed->source = model.sourcePath;
    placed->skippedDegenerateTriangles = model.skippedDegenerateTriangles;
    placed->materials = model.materials;
    placed->reference = std::move(reference);
    placed->placement = placement;
    placed->vertices.reserve(model.vertices.size());
    return placed;
}

bool withinRange(const Vec3d& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z)
        && std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)}) <= 20.0;
}

TerrainVertex placedVertex(const TerrainVertex& source, const Vec3d& render)
{
    TerrainVertex v = source;
    v.position[0] = static_cast<float>(render.x);
    v.position[1] = static_cast<float>(render.y);
    v.position[2] = static_cast<float>(render.z);
    return v;
}

} // namespace

std::shared_ptr<const PlacedModel> placeModel(const GltfModel& model, std::shared_ptr<const SceneReference> reference,
                                              ModelPlacement placement,
                                              const std::function<std::optional<double>(double, double)>& terrainHeight)
{
    if (placement.useTileEcefTransform)
        return placeTileEcefModel(model, std::move(reference), placement);
    if (model.rtcCenter)
        fail("Legacy RTC content requires a tile ECEF placement");
    if (!reference || reference->terrainHeight.datum == HeightDatum::Unknown)
        fail("Open a scene with a verified height reference.");
    const ModelPlacement& p = placement;
    for (double v : {p.longitude, p.latitude, p.height, p.heading, p.pitch, p.roll, p.scale})
        if (!std::isfinite(v))
            fail("Placement values must be finite.");
    if (p.longitude < -180.0 || p.longitude > 180.0 || p.latitude < -90.0 || p.latitude > 90.0)
        fail("Invalid longitude or latitude.");
    if (!(p.scale > 0.0) || p.scale > 10000.0 || std::fabs(p.height) > 100000.0)
        fail("Invalid scale or height.");
    const std::size_t n = model.vertices.size();
    if (n == 0 || n % 3 != 0 || n > maxAnchorVertices)
        fail("Placement geometry exceeds 4 MiB or is not triangular.");

    double h = p.height;
    switch (p.heightMode) {
    case ModelHeightMode::Terrain: {
        if (!terrainHeight)
            fail("Terrain height is unavailable.");
        const std::optional<double> terrain = terrainHeight(p.longitude, p.latitude);
        if (!terrain || !std::isfinite(*terrain))
            fail("Anchor is outside valid DEM coverage.");
        h = p.height + *terrain;
        break;
    }
    case ModelHeightMode::SceneDatum:
        if (reference->terrainHeight.datum == HeightDatum::Orthometric) {
            if (!reference->terrainHeight.geoid)
                fail("A geoid is required for scene-datum height.");
            const double undulation = reference->terrainHeight.geoid(p.longitude, p.latitude);
            if (!std::isfinite(undulation))
                fail("Geoid has no valid value at the anchor.");
            h = p.height + undulation;
        }
        break;
    case ModelHeightMode::Ellipsoidal:
        break;
    default:
        fail("Invalid height mode.");
    }
    if (!std::isfinite(reference->renderScale) || !(reference->renderScale > 0.0))
        fail("Invalid scene render scale.");

    const SceneReference& scene = *reference;
    std::shared_ptr<PlacedModel> placed = startPlaced(model, reference, placement);
    placed->anchor = Geodetic{p.longitude, p.latitude, h};
    const SceneReference anchorFrame(placed->anchor);
    const double cr = std::cos(p.roll * degrees), sr = std::sin(p.roll * degrees);
    const double cp = std::cos(p.pitch * degrees), sp = std::sin(p.pitch * degrees);
    const double ch = std::cos(p.heading * degrees), sh = std::sin(p.heading * degrees);

    for (const TerrainVertex& source : model.vertices) {
        const double x = double(source.position[0]) * p.scale;
        const double y = double(source.position[1]) * p.scale;
        const double z = double(source.position[2]) * p.scale;
        const double x1 = x * cr - y * sr;
        const double y1 = x * sr + y * cr;
        const double y2 = y1 * cp - z * sp;
        const double z2 = y1 * sp + z * cp;
        const double x3 = x1 * ch - z2 * sh;
        const double z3 = z2 * ch + x1 * sh;
        const Vec3d ecef = anchorFrame.enuToEcef(Vec3d{x3, -z3, y2});
        const Vec3d render = scene.toRender(scene.ecefToEnu(ecef), 1.0);
        if (!withinRange(render))
            fail("Model is outside the local scene display range.");
        placed->vertices.push_back(placedVertex(source, render));
    }
    finishPlacedTriangles(*placed, false, "Model is too small for scene precision.");
    return placed;
}

std::shared_ptr<const PlacedModel> placeTileEcefModel(const GltfModel& model,
                                                      std::shared_ptr<const SceneReference> reference,
                                                      ModelPlacement placement)
{
    if (!reference || reference->terrainHeight.datum == HeightDatum::Unknown || !std::isfinite(reference->renderScale)
        || !(reference->renderScale > 0.0))
        fail("Open a scene with a verified reference");
    const std::array<double, 16>& m = placement.tileEcefTransform;
    validateEcefModelTransform(m);
    const std::size_t n = model.vertices.size();
    if (n == 0 || n % 3 != 0 || n > maxTileVertices)
        fail("Tile geometry exceeds 64 MiB or is not triangular");

    const SceneReference& scene = *reference;
    std::shared_ptr<PlacedModel> placed = startPlaced(model, reference, placement);
    const Vec3d c = model.rtcCenter.value_or(Vec3d{});
    bool first = true;
    for (const TerrainVertex& source : model.vertices) {
        const double x = source.position[0], y = source.position[1], z = source.position[2];
        const double px = x + c.x, py = c.y - z, pz = y + c.z;
        const Vec3d ecef{m[0] * px + m[4] * py + m[8] * pz + m[12], m[1] * px + m[5] * py + m[9] * pz + m[13],
                         m[2] * px + m[6] * py + m[10] * pz + m[14]};
        if (!std::isfinite(ecef.x) || !std::isfinite(ecef.y) || !std::isfinite(ecef.z))
            fail("Tile ECEF overflow");
        const Vec3d render = scene.toRender(scene.ecefToEnu(ecef), 1.0);
        if (!withinRange(render))
            fail("Tile is outside local scene range; verify WGS84 ECEF coordinates");
        if (first) {
            placed->anchor = SceneReference::ecefToGeodetic(ecef);
            first = false;
        }
        placed->vertices.push_back(placedVertex(source, render));
    }
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9])
        + m[8] * (m[1] * m[6] - m[2] * m[5]);
    finishPlacedTriangles(*placed, det < 0.0, "Tile triangle collapses at scene precision");
    return placed;
}

} // namespace Vantrel3D
