#include "viewer3d/interop/TerrainOverlayBuild.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vantrel3D::Interop {

namespace {

constexpr double overlayLift = 0.15;
constexpr float overlayOpacity = 0.55f;
// Double-sided, blended, unlit.
constexpr float overlayMaterialFlags = 8720.0f;

float linearChannel(int value)
{
    const float v = static_cast<float>(value) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

std::array<float, 3> linearColour(const char* name)
{
    const QColor colour(QString::fromLatin1(name));
    return {linearChannel(colour.red()), linearChannel(colour.green()), linearChannel(colour.blue())};
}

// Colours of cell codes 2 (visible), 3 (hidden) and 4 (no data).
const std::array<std::array<float, 3>, 3>& classColours()
{
    static const std::array<std::array<float, 3>, 3> colours = {
        linearColour("#239b56"), linearColour("#d35445"), linearColour("#858585")};
    return colours;
}

using Polygon = std::vector<Vec3d>;

// One Sutherland-Hodgman pass against the half-plane coordinate(axis) >=
// boundary (or <= when `below`); points on the boundary are inside.
void clipAgainst(const Polygon& input, Polygon& output, int axis, double boundary, bool below)
{
    output.clear();
    if (input.empty())
        return;
    const auto coordinate = [axis](const Vec3d& p) { return axis == 0 ? p.x : p.y; };
    const auto inside = [&](const Vec3d& p) {
        return below ? coordinate(p) <= boundary : coordinate(p) >= boundary;
    };
    Vec3d previous = input.back();
    for (const Vec3d& current : input) {
        const bool previousInside = inside(previous);
        const bool currentInside = inside(current);
        if (previousInside != currentInside) {
            const double t = (boundary - coordinate(previous)) / (coordinate(current) - coordinate(previous));
            output.push_back({previous.x + (current.x - previous.x) * t, previous.y + (current.y - previous.y) * t,
                              previous.z + (current.z - previous.z) * t});
        }
        if (currentInside)
            output.push_back(current);
        previous = current;
    }
}

// First and last index of the cells a coordinate range covers, clamped to
// the grid; false when the range misses it.
bool cellSpan(double low, double high, double cells, double& first, double& last)
{
    first = std::max(0.0, std::floor(low));
    last = std::min(cells - 1.0, std::floor(high));
    return std::isfinite(first) && std::isfinite(last) && first <= last;
}

} // namespace

TerrainOverlayBuild::TerrainOverlayBuild(const Viewshed& source, std::shared_ptr<const SceneReference> reference,
                                         std::uint64_t triangles)
    : job(source)
    , model(std::make_shared<PlacedModel>())
    , triangleCount(triangles)
{
    model->reference = std::move(reference);
}

std::vector<Vec3d> TerrainOverlayBuild::clipToCell(const Vec3d& a, const Vec3d& b, const Vec3d& c,
                                                   std::uint32_t row, std::uint32_t column) const
{
    const double s = job.cellSize;
    const double west = job.observer.x - job.radius - s / 2.0 + static_cast<double>(column) * s;
    const double north = job.observer.y + job.radius + s / 2.0 - static_cast<double>(row) * s;
    Polygon polygon{a, b, c};
    Polygon clipped;
    clipped.reserve(8);
    clipAgainst(polygon, clipped, 0, west, false);
    clipAgainst(clipped, polygon, 0, west + s, true);
    clipAgainst(polygon, clipped, 1, north - s, false);
    clipAgainst(clipped, polygon, 1, north, true);
    return polygon;
}

void TerrainOverlayBuild::addTriangle(const Vec3d& a, const Vec3d& b, const Vec3d& c)
{
    const std::uint64_t w = job.cellsPerSide;
    const double s = job.cellSize;
    if (w == 0 || !(s > 0.0) || job.cells.size() != w * w || !model->reference)
        return;
    const double left = job.observer.x - job.radius - s / 2.0;
    const double top = job.observer.y + job.radius + s / 2.0;
    const double minE = std::min({a.x, b.x, c.x});
    const double maxE = std::max({a.x, b.x, c.x});
    const double minN = std::min({a.y, b.y, c.y});
    const double maxN = std::max({a.y, b.y, c.y});
    double firstColumn = 0.0, lastColumn = 0.0, firstRow = 0.0, lastRow = 0.0;
    const double cells = static_cast<double>(w);
    if (!cellSpan((minE - left) / s, (maxE - left) / s, cells, firstColumn, lastColumn)
        || !cellSpan((top - maxN) / s, (top - minN) / s, cells, firstRow, lastRow))
        return;

    const SceneReference& reference = *model->reference;
    std::vector<TerrainVertex>& vertices = model->vertices;
    for (auto row = static_cast<std::uint64_t>(firstRow); row <= static_cast<std::uint64_t>(lastRow); ++row) {
        for (auto column = static_cast<std::uint64_t>(firstColumn); column <= static_cast<std::uint64_t>(lastColumn);
             ++column) {
            const std::uint8_t code = job.cells[row * w + column];
            if (code <= 1)
                continue;
            const Polygon polygon = clipToCell(a, b, c, static_cast<std::uint32_t>(row),
                                               static_cast<std::uint32_t>(column));
            if (polygon.size() < 3)
                continue;
            // Codes above 4 are never written by the kernel; draw them as no data.
            const std::array<float, 3>& colour = classColours()[std::min<std::uint8_t>(code, 4) - 2];
            for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
                std::array<std::array<float, 3>, 3> corners;
                const Vec3d* fan[3] = {&polygon[0], &polygon[i], &polygon[i + 1]};
                for (int k = 0; k < 3; ++k) {
                    const Vec3d render = reference.toRender({fan[k]->x, fan[k]->y, fan[k]->z + overlayLift}, 1.0);
                    corners[k] = {static_cast<float>(render.x), static_cast<float>(render.y),
                                  static_cast<float>(render.z)};
                }
                const float u[3] = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1],
                                    corners[1][2] - corners[0][2]};
                const float v[3] = {corners[2][0] - corners[0][0], corners[2][1] - corners[0][1],
                                    corners[2][2] - corners[0][2]};
                float normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                const float squared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
                if (squared < 1e-24f)
                    continue;
                const float length = std::sqrt(squared);
                if (std::fabs(length - 1.0f) > 1e-5f && length > 1e-5f) {
                    for (float& component : normal)
                        component /= length;
                }
                if (vertices.size() + 3 > maxVertices)
                    throw std::runtime_error("Terrain overlay exceeds 64 MiB. Reduce analysis radius.");
                for (const std::array<float, 3>& corner : corners) {
                    TerrainVertex vertex;
                    std::copy(corner.begin(), corner.end(), vertex.position);
                    std::copy(normal, normal + 3, vertex.normal);
                    vertex.texcoord[0] = 0.0f;
                    vertex.texcoord[1] = 0.0f;
                    std::copy(colour.begin(), colour.end(), vertex.baseColor);
                    vertex.material = 2.0f;
                    vertex.morphHeightUv[0] = 1.0f;
                    vertex.morphHeightUv[1] = 0.0f;
                    vertex.morphHeightUv[2] = 0.0f;
                    vertex.morphNormal[0] = 0.0f;
                    vertex.morphNormal[1] = 1.0f;
                    vertex.morphNormal[2] = 0.0f;
                    vertices.push_back(vertex);
                }
            }
        }
    }
}

std::shared_ptr<const PlacedModel> TerrainOverlayBuild::finish()
{
    const std::vector<TerrainVertex>& vertices = model->vertices;
    if (vertices.empty())
        return nullptr;
    auto materials = std::make_shared<ModelMaterials>();
    materials->atlas = QImage(32, 1, QImage::Format_RGBA8888);
    materials->atlas.fill(Qt::white);
    ModelMaterialInstance material;
    material.baseColorFactor = {1.0f, 1.0f, 1.0f, overlayOpacity};
    material.metallicFactor = 0.0f;
    material.flags = overlayMaterialFlags;
    materials->instances.push_back(material);
    materials->ranges.push_back({0, static_cast<std::uint32_t>(vertices.size()), 0});
    model->materials = std::move(materials);

    std::array<float, 3> low = {vertices.front().position[0], vertices.front().position[1],
                                vertices.front().position[2]};
    std::array<float, 3> high = low;
    for (const TerrainVertex& vertex : vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], vertex.position[axis]);
            high[axis] = std::max(high[axis], vertex.position[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        model->boundsCentre[axis] = (low[axis] + high[axis]) / 2.0f;
    const float dx = high[0] - low[0];
    const float dy = high[1] - low[1];
    const float dz = high[2] - low[2];
    model->boundsRadius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f;
    return model;
}

} // namespace Vantrel3D::Interop
