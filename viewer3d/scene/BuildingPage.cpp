#include "viewer3d/scene/BuildingPage.h"

#include "core/foundation/shapes/GisShapePolygon.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/BuildingExtrusion.h"
#include "viewer3d/scene/LayerPlacement.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/SourceGeometry.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainGrid.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::size_t maxRecords = 256;
constexpr std::size_t maxRings = 64;
constexpr std::size_t maxBuildingCoordinates = 4096;
constexpr std::size_t maxPageCoordinates = 32768;
constexpr double maxHeight = 10000.0;
constexpr double minBase = -10000.0;
constexpr double maxTop = 100000.0;
constexpr double maxOriginHeight = 100000.0;
constexpr double maxDegreesFromOrigin = 2.0;
constexpr std::uint64_t drawRecordBytes = 64;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

bool validOrigin(const Geodetic& origin)
{
    return std::isfinite(origin.longitude) && std::isfinite(origin.latitude) && std::isfinite(origin.height)
        && std::abs(origin.longitude) <= 180.0 && std::abs(origin.latitude) <= 90.0
        && std::abs(origin.height) <= maxOriginHeight;
}

bool validCoordinate(const std::array<double, 3>& c, double height, const Geodetic& origin)
{
    const double longitude = c[0];
    const double latitude = c[1];
    const double base = c[2];
    if (!std::isfinite(longitude) || std::abs(longitude) > 180.0 || !std::isfinite(latitude)
        || std::abs(latitude) > 90.0 || !std::isfinite(base) || base < minBase || base + height > maxTop)
        return false;
    return std::abs(std::remainder(longitude - origin.longitude, 360.0)) < maxDegreesFromOrigin
        && std::abs(latitude - origin.latitude) < maxDegreesFromOrigin;
}

void validatePage(const std::vector<BuildingPageFeature>& page, const SceneReference& reference)
{
    if (page.size() > maxRecords)
        fail("Building page exceeds 256 records.");
    if (!std::isfinite(reference.renderScale) || !(reference.renderScale > 0.0))
        fail("Invalid building page scale.");
    if (!validOrigin(reference.origin))
        fail("Invalid building page origin.");
    QSet<QString> ids;
    std::size_t pageCoordinates = 0;
    for (const BuildingPageFeature& building : page) {
        if (building.id.isEmpty() || ids.contains(building.id))
            fail("Building page IDs must be unique and nonempty.");
        ids.insert(building.id);
        if (!std::isfinite(building.height) || !(building.height > 0.0) || building.height > maxHeight)
            fail("Invalid building page height.");
        if (building.rings.empty() || building.rings.size() > maxRings)
            fail("Invalid building ring count.");
        std::size_t coordinates = 0;
        for (const auto& ring : building.rings) {
            if (ring.size() < 3)
                fail("Building ring needs three coordinates.");
            coordinates += ring.size();
            if (coordinates > maxBuildingCoordinates)
                fail("Building feature exceeds 4,096 coordinates.");
            for (const auto& coordinate : ring)
                if (!validCoordinate(coordinate, building.height, reference.origin))
                    fail("Invalid or nonlocal building page coordinate.");
        }
        pageCoordinates += coordinates;
        if (pageCoordinates > maxPageCoordinates)
            fail("Building page exceeds 32,768 coordinates.");
    }
}

// Makes room for one more draw range: the usual growth when the budget allows
// it, else exactly what is needed.
void reserveDrawRange(TerrainMesh& mesh)
{
    auto& ranges = mesh.featureRanges;
    if (ranges.size() < ranges.capacity())
        return;
    const std::uint64_t needed = std::uint64_t(ranges.size()) + 1;
    const std::uint64_t grown
        = std::max<std::uint64_t>(needed, std::max<std::uint64_t>(64, std::uint64_t(ranges.capacity()) * 3 / 2));
    const std::uint64_t used = terrainGeometryCpuBytes(mesh);
    const std::uint64_t room = used < mesh.cpuGeometryLimitBytes ? mesh.cpuGeometryLimitBytes - used : 0;
    const std::uint64_t roomRecords = room / drawRecordBytes;
    if (grown <= roomRecords)
        ranges.reserve(std::size_t(grown));
    else if (needed <= roomRecords)
        ranges.reserve(std::size_t(needed));
    else
        fail("CPU geometry memory limit reached while preparing feature draw records. Load fewer features or "
             "increase the CPU geometry budget.");
}

// Reserves the vertices of the whole page at once when they and its draw
// ranges fit the budget: at most n + 2r - 2 roof and 2n wall triangles a
// building of n coordinates in r rings. Growing instead copies the vertices
// repeatedly, and each copy is fresh memory to fault in.
void reservePage(const std::vector<BuildingPageFeature>& page, TerrainMesh& mesh)
{
    std::uint64_t vertices = 0;
    for (const BuildingPageFeature& building : page) {
        for (const auto& ring : building.rings)
            vertices += 9 * std::uint64_t(ring.size()) + 6;
    }
    const std::uint64_t bytes = vertices * sizeof(TerrainVertex) + std::uint64_t(page.size()) * drawRecordBytes;
    if (bytes > mesh.cpuGeometryLimitBytes)
        return;
    mesh.vertices.reserve(std::size_t(vertices));
}

TerrainMesh buildPage(const std::vector<BuildingPageFeature>& page, const SceneReference& reference,
                      std::uint64_t cpuBudgetBytes, const LoadControl& control)
{
    TerrainMesh mesh;
    mesh.cpuGeometryLimitBytes = cpuBudgetBytes;
    reservePage(page, mesh);
    TerrainGrid grid;
    auto frame = std::make_shared<SceneReference>(reference.origin);
    frame->renderScale = reference.renderScale;
    frame->terrainHeight = reference.terrainHeight;
    grid.reference = frame;
    mesh.reference = frame; // callers convert the vertices with the mesh's own frame
    grid.renderScale = reference.renderScale;
    LayerPlacement placement;
    placement.mode = LayerHeightMode::Absolute;
    placement.sourceZ = true;
    placement.zUnit = QStringLiteral("m");
    placement.offsetMetres = 0.0;
    placement.sceneDatum = false;

    const std::size_t n = std::max<std::size_t>(page.size(), 1);
    for (std::size_t k = 0; k < page.size(); ++k) {
        control.report(int(k * 100 / n), QStringLiteral("Extruding building page"));
        const BuildingPageFeature& building = page[k];
        Vantrel::Core::Shapes::GisShapePolygon footprint;
        footprint.attributes().insert(QStringLiteral("height"), building.height);
        SourceGeometry geometry;
        geometry.kind = 3;
        geometry.hasZ = true;
        for (const auto& ring : building.rings) {
            Vantrel::Core::Shapes::GisShapePolygon::Ring points;
            std::vector<SourceVertex> vertices;
            points.reserve(qsizetype(ring.size()));
            vertices.reserve(ring.size());
            for (const auto& c : ring) {
                points.append(Vantrel::Core::Shapes::GisShapePoint(c[0], c[1]));
                SourceVertex vertex;
                vertex.x = c[0];
                vertex.y = c[1];
                vertex.z = c[2];
                vertex.hasZ = true;
                vertices.push_back(vertex);
            }
            footprint.parts().append(points);
            geometry.parts.push_back(std::move(vertices));
        }
        const std::size_t first = mesh.vertices.size();
        std::optional<BuildingHeight> height;
        if (!extrudeBuilding(footprint, geometry, placement, grid, building.height, mesh, height))
            fail("Building page triangulation produced no geometry.");
        reserveDrawRange(mesh);
        FeatureDrawRange range;
        range.layer = QStringLiteral("building-page");
        range.featureId = building.id;
        range.firstVertex = first;
        range.vertexCount = mesh.vertices.size() - first;
        mesh.featureRanges.push_back(std::move(range));
        ++mesh.buildingCount;
    }
    if (std::uint64_t(mesh.vertices.size()) >= (std::uint64_t(1) << 32))
        fail("Building page vertex count overflow.");
    mesh.buildingVertexCount = std::uint32_t(mesh.vertices.size());
    return mesh;
}

} // namespace

bool extrudeBuildingPage(const std::vector<BuildingPageFeature>& page, const SceneReference& reference,
                         TerrainMesh& output, QString& error, std::uint64_t cpuBudgetBytes,
                         const LoadControl& control)
{
    try {
        control.report(0, QStringLiteral("Validating building page"));
        validatePage(page, reference);
        TerrainMesh mesh = buildPage(page, reference, cpuBudgetBytes, control);
        control.report(100, QStringLiteral("Building page ready"));
        output = std::move(mesh);
        error.clear();
        return true;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace Vantrel3D
