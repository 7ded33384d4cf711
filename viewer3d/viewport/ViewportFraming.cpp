// Framing: the camera target and distance that make a box, feature ranges,
// a layer, a raster outline, roofs, city objects or the selection fill the
// view. Yaw and pitch stay (focusBuildings sets the pitch).
#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/tiles/TileSelectionGeometry.h"
#include "viewer3d/scene/VectorSourceCurrent.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace Vantrel3D {

namespace {

// Half the vertical field of view (22.5 degrees).
constexpr double framingHalfFov = 0.3926991;
constexpr double framingRoofCell = 0.025;

// A box grown point by point; empty until the first point.
struct FramingBox {
    QVector3D minimum;
    QVector3D maximum;
    bool seen = false;

    void add(const QVector3D& p)
    {
        if (!seen) {
            minimum = maximum = p;
            seen = true;
            return;
        }
        minimum = QVector3D(std::min(minimum.x(), p.x()), std::min(minimum.y(), p.y()), std::min(minimum.z(), p.z()));
        maximum = QVector3D(std::max(maximum.x(), p.x()), std::max(maximum.y(), p.y()), std::max(maximum.z(), p.z()));
    }
};

bool framingFinite(const QVector3D& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

QVector3D framingScaled(const float* position, float heightScale)
{
    return QVector3D(position[0], position[1] * heightScale, position[2]);
}

// Mesh vertex v: from the retained vector source when it is current and v is
// a vector vertex, else from the vertex array; null outside the array chosen.
const TerrainVertex* framingMeshVertex(const TerrainMesh& mesh, bool sourceCurrent, std::uint64_t v)
{
    if (sourceCurrent && v >= mesh.firstVectorVertex) {
        const std::vector<TerrainVertex>& vertices = mesh.vectorSource->vertices;
        const std::uint64_t i = v - mesh.firstVectorVertex;
        return i < vertices.size() ? &vertices[std::size_t(i)] : nullptr;
    }
    return v < mesh.vertices.size() ? &mesh.vertices[std::size_t(v)] : nullptr;
}

// The placed city model when it belongs to the displayed scene.
const CityJsonModelData* framingCityModel(const VulkanViewport& window)
{
    const PlacedModel* model = window.models.placed.model.get();
    if (!model || !model->cityJson || !window.scene.mesh.reference || model->reference != window.scene.mesh.reference)
        return nullptr;
    return model->cityJson.get();
}

bool framingRangeFits(const PlacedModel& model, std::uint64_t first, std::uint64_t count)
{
    const std::uint64_t size = model.vertices.size();
    return first <= size && count <= size - first;
}

// Grows the box by the model vertices [first, first + count); false on a
// non-finite coordinate.
bool framingAddModelRange(FramingBox& box, const PlacedModel& model, std::uint64_t first, std::uint64_t count,
                          float heightScale)
{
    for (std::uint64_t v = first; v < first + count; ++v) {
        const QVector3D p = framingScaled(model.vertices[std::size_t(v)].position, heightScale);
        if (!framingFinite(p))
            return false;
        box.add(p);
    }
    return true;
}

} // namespace

void VulkanViewport::fitBounds(QVector3D minimum, QVector3D maximum)
{
    if (width() <= 0 || height() <= 0 || !framingFinite(minimum) || !framingFinite(maximum))
        return;
    const QVector3D target = (minimum + maximum) / 2.0f;
    // The narrower of the horizontal and vertical half angles.
    const double halfAngle
        = std::min(std::atan(double(width()) * std::tan(framingHalfFov) / double(height())), framingHalfFov);
    const double radius = double((maximum - minimum).length()) / 2.0;
    setCameraDrag(CameraDrag::None);
    camera.pendingClick = false;
    CameraState& c = camera.state;
    c.x = target.x();
    c.y = target.y();
    c.z = target.z();
    c.distance = float(std::clamp(radius * 1.15 / std::sin(halfAngle), 0.005, 20.0));
    constrainCamera();
    requestUpdate();
}

void VulkanViewport::fitRanges(const std::vector<std::uint64_t>& indices)
{
    if (indices.empty() || width() < 1 || height() < 1)
        return;
    const TerrainMesh& mesh = scene.mesh;
    const bool sourceCurrent = vectorSourceCurrent(mesh);
    const float heightScale = display.heightScale;
    FramingBox box;
    for (const std::uint64_t index : indices) {
        if (index >= mesh.featureRanges.size())
            continue;
        const FeatureDrawRange& range = mesh.featureRanges[std::size_t(index)];
        for (std::uint64_t v = range.firstVertex; v - range.firstVertex < range.vertexCount; ++v) {
            const TerrainVertex* vertex = framingMeshVertex(mesh, sourceCurrent, v);
            // A range past its array means a mesh out of step: frame nothing.
            if (!vertex)
                return;
            box.add(framingScaled(vertex->position, heightScale));
        }
    }
    if (box.seen)
        fitBounds(box.minimum, box.maximum);
}

void VulkanViewport::focusLayer(const QString& name)
{
    const TerrainMesh& mesh = scene.mesh;
    const std::vector<std::uint8_t>& mask = presentation.filterMask;
    std::vector<std::uint64_t> indices;
    for (std::size_t i = 0; i < mesh.featureRanges.size(); ++i) {
        if (mesh.featureRanges[i].layer != name)
            continue;
        if (!mask.empty() && (i >= mask.size() || mask[i] == 0))
            continue;
        indices.push_back(i);
    }
    fitRanges(indices);
}

void VulkanViewport::focusRaster(int layer)
{
    if (layer != 0 && layer != 1)
        return;
    const std::vector<Vec3f>& outline = scene.mesh.rasterExtents[std::size_t(layer)];
    if (outline.empty())
        return;
    FramingBox box;
    for (const Vec3f& p : outline)
        box.add(QVector3D(p.x, p.y, p.z));
    prepareTerrainQueries();
    const TerrainClearance& queries = terrainQueries();
    if (queries.hasHeightRange) {
        box.minimum.setY(std::min(box.minimum.y(), queries.minHeight));
        box.maximum.setY(std::max(box.maximum.y(), queries.maxHeight));
    }
    const float heightScale = display.heightScale;
    box.minimum.setY(box.minimum.y() * heightScale);
    box.maximum.setY(box.maximum.y() * heightScale);
    fitBounds(box.minimum, box.maximum);
}

void VulkanViewport::focusBuildings()
{
    const TerrainMesh& mesh = scene.mesh;
    if (mesh.buildingVertexCount == 0)
        return;
    const bool sourceCurrent = vectorSourceCurrent(mesh);
    const float heightScale = display.heightScale;
    struct RoofCell {
        std::uint64_t count = 0;
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };
    // Ordered by (cell x, cell z): equal counts go to the smaller key.
    std::map<std::pair<std::int64_t, std::int64_t>, RoofCell> cells;
    const std::uint64_t first = std::uint64_t(mesh.firstVectorVertex) + mesh.roadVertexCount;
    for (std::uint64_t v = first; v < first + mesh.buildingVertexCount; ++v) {
        const TerrainVertex* vertex = framingMeshVertex(mesh, sourceCurrent, v);
        if (!vertex || !(std::abs(vertex->normal[1]) >= 0.9f))
            continue;
        const float* p = vertex->position;
        const double cellX = std::floor(double(p[0]) / framingRoofCell);
        const double cellZ = std::floor(double(p[2]) / framingRoofCell);
        // Cells beyond 64 bits only come from broken coordinates.
        if (!(std::abs(cellX) < 9e18) || !(std::abs(cellZ) < 9e18))
            continue;
        RoofCell& cell = cells[{std::int64_t(cellX), std::int64_t(cellZ)}];
        ++cell.count;
        cell.x += p[0];
        cell.y += double(p[1]) * heightScale;
        cell.z += p[2];
    }
    const RoofCell* best = nullptr;
    for (const auto& entry : cells) {
        if (!best || entry.second.count > best->count)
            best = &entry.second;
    }
    CameraState& c = camera.state;
    if (best) {
        const double n = double(best->count);
        const QVector3D target(float(best->x / n), float(best->y / n), float(best->z / n));
        if (framingFinite(target)) {
            c.x = target.x();
            c.y = target.y();
            c.z = target.z();
        }
    }
    setCameraDrag(CameraDrag::None);
    camera.pendingClick = false;
    c.distance = 0.12f;
    c.pitch = 50.0f;
    constrainCamera();
    requestUpdate();
}

void VulkanViewport::focusCitySelection(bool wholeBuilding)
{
    const CityJsonModelData* city = framingCityModel(*this);
    if (!selection.citySurface || !city)
        return;
    const std::uint64_t selected = *selection.citySurface;
    if (selected >= city->faces.size() || !cityJsonSurfaceShown(*city, city->faces[std::size_t(selected)]))
        return;
    const PlacedModel& model = *models.placed.model;
    const CityJsonModelFace& chosen = city->faces[std::size_t(selected)];
    // Group type 1: the surface belongs to exactly one building.
    const bool buildingGroup = wholeBuilding && chosen.buildingIds.size() == 1;
    const float heightScale = display.heightScale;
    FramingBox box;
    for (const CityJsonModelFace& face : city->faces) {
        if (!cityJsonSurfaceShown(*city, face))
            continue;
        const bool member = buildingGroup
            ? face.buildingIds.size() == 1 && face.buildingIds.front() == chosen.buildingIds.front()
            : face.objectId == chosen.objectId;
        if (!member)
            continue;
        if (!framingRangeFits(model, face.firstVertex, face.vertexCount)
            || !framingAddModelRange(box, model, face.firstVertex, face.vertexCount, heightScale))
            return;
    }
    if (box.seen)
        fitBounds(box.minimum, box.maximum);
}

bool VulkanViewport::focusEnuBounds(const Vec3d& minimum, const Vec3d& maximum)
{
    const SceneReference* reference = scene.mesh.reference.get();
    if (!reference || preview.modelPreview)
        return false;
    const double low[3] = {minimum.x, minimum.y, minimum.z};
    const double high[3] = {maximum.x, maximum.y, maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(low[axis]) || !std::isfinite(high[axis]) || low[axis] > high[axis])
            return false;
    }
    const float heightScale = display.heightScale;
    FramingBox box;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3d enu{(corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1],
                        (corner & 4) ? high[2] : low[2]};
        const Vec3d render = reference->toRender(enu, 1.0);
        const QVector3D p(float(render.x), float(render.y * heightScale), float(render.z));
        if (!framingFinite(p))
            return false;
        box.add(p);
    }
    fitBounds(box.minimum, box.maximum);
    return true;
}

bool VulkanViewport::focusVisibleCity()
{
    if (preview.modelPreview || width() < 1 || height() < 1)
        return false;
    const CityJsonModelData* city = framingCityModel(*this);
    if (!city || city->faces.empty())
        return false;
    const PlacedModel& model = *models.placed.model;
    const float heightScale = display.heightScale;
    FramingBox box;
    for (const CityJsonModelFace& face : city->faces) {
        if (!cityJsonSurfaceShown(*city, face))
            continue;
        if (!framingRangeFits(model, face.firstVertex, face.vertexCount)
            || !framingAddModelRange(box, model, face.firstVertex, face.vertexCount, heightScale))
            return false;
    }
    if (!box.seen)
        return false;
    const QVector3D centre = (box.minimum + box.maximum) / 2.0f;
    if (!framingFinite(centre) || !framingFinite(box.maximum - box.minimum))
        return false;
    fitBounds(box.minimum, box.maximum);
    return true;
}

void VulkanViewport::focusPickedPoint(const Vec3f& position)
{
    CameraState& c = camera.state;
    const QVector3D target(position.x, position.y * display.heightScale, position.z);
    if (!framingFinite(target))
        return;
    c.x = target.x();
    c.y = target.y();
    c.z = target.z();
    c.distance = std::min(c.distance, 0.1f);
    constrainCamera();
    requestUpdate();
}

void VulkanViewport::focusSelection()
{
    const TerrainMesh& mesh = scene.mesh;
    const float heightScale = display.heightScale;
    const PlacedModel* placed = models.placed.model.get();
    const bool placedCurrent = placed && mesh.reference && placed->reference == mesh.reference;

    // 1. A triangle of the placed 3D-tiles model: its content or feature.
    if (selection.tileTriangle) {
        if (!placedCurrent || *selection.tileTriangle >= placed->vertices.size() / 3)
            return;
        const std::uint64_t vertex = *selection.tileTriangle * 3;
        const TileSelectionGeometry geometry =
            tileSelectionGeometry(*placed, tileContentOfVertex(*placed, vertex), vertex);
        FramingBox box;
        for (const auto& [start, end] : geometry.vertexRanges) {
            if (start > end || !framingRangeFits(*placed, start, end - start)
                || !framingAddModelRange(box, *placed, start, end - start, heightScale))
                return;
        }
        if (!geometry.vertexRanges.empty() && box.seen)
            fitBounds(box.minimum, box.maximum);
        return;
    }

    // 2. A triangle of the Boolean analysis model.
    if (selection.booleanTriangle) {
        const PlacedModel* analysis = models.analysis.model.get();
        if (!analysis || !models.analysisVisible || !mesh.reference || analysis->reference != mesh.reference)
            return;
        const std::uint64_t triangle = *selection.booleanTriangle;
        if (triangle > (std::numeric_limits<std::uint64_t>::max() - 2) / 3
            || !framingRangeFits(*analysis, triangle * 3, 3))
            return;
        FramingBox box;
        if (framingAddModelRange(box, *analysis, triangle * 3, 3, heightScale))
            fitBounds(box.minimum, box.maximum);
        return;
    }

    // 3. No city surface: the picked point, else the visible selected ranges.
    if (!selection.citySurface) {
        if (selection.pointPosition) {
            focusPickedPoint(*selection.pointPosition);
            return;
        }
        std::vector<std::uint64_t> visible;
        for (const std::uint64_t index : selection.ranges) {
            if (rangeVisible(index))
                visible.push_back(index);
        }
        fitRanges(visible);
        return;
    }

    // 4. The selected city surface alone.
    const CityJsonModelData* city = framingCityModel(*this);
    const std::uint64_t selected = *selection.citySurface;
    if (!city || selected >= city->faces.size() || !cityJsonSurfaceShown(*city, city->faces[std::size_t(selected)]))
        return;
    const CityJsonModelFace& face = city->faces[std::size_t(selected)];
    if (face.vertexCount == 0 || !framingRangeFits(*placed, face.firstVertex, face.vertexCount))
        return;
    FramingBox box;
    if (framingAddModelRange(box, *placed, face.firstVertex, face.vertexCount, heightScale))
        fitBounds(box.minimum, box.maximum);
}

} // namespace Vantrel3D
