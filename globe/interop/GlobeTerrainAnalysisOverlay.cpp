// The picture of a terrain analysis: its points as a path, the finished
// sight line in its outcome's colour, and the decided viewshed cells.

#include "globe/interop/GlobeTerrainAnalysis.h"

#include "globe/vector/GlobeRenderMesh.h"
#include "globe/vector/Vec3Math.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/interop/AnalysisInput.h"
#include "globe/interop/AnalysisOverlay.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/geometry/ViewshedCellState.h"

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr float kViewshedOpacity = 0.65f;
// Cells are drawn a little smaller than their spacing so that neighbours stay apart.
constexpr double kCellHalfWidth = 0.46;

const OverlayColor* cellColor(std::uint8_t state)
{
    switch (static_cast<Vantrel3D::ViewshedCellState>(state)) {
    case Vantrel3D::ViewshedCellState::Visible:
        return &kClearColor;
    case Vantrel3D::ViewshedCellState::Hidden:
        return &kBlockedColor;
    case Vantrel3D::ViewshedCellState::Unknown:
        return &kUnknownColor;
    default:
        return nullptr;
    }
}

void appendCells(GlobeVectorMesh& mesh, const Vantrel3D::Viewshed& viewshed, const Vantrel3D::SceneReference& frame)
{
    const double h = kCellHalfWidth * viewshed.cellSize;
    const std::uint64_t width = viewshed.cellsPerSide;
    for (std::uint64_t i = 0; i < viewshed.cells.size(); ++i) {
        const OverlayColor* color = cellColor(viewshed.cells[i]);
        if (!color)
            continue;
        const double east = static_cast<double>(i % width) * viewshed.cellSize + viewshed.observer.x - viewshed.radius;
        const double north = viewshed.observer.y + viewshed.radius - static_cast<double>(i / width) * viewshed.cellSize;
        const auto corner = [&](double de, double dn) {
            return sub(directionOfGeodetic(frame.fromEnu({east + de, north + dn, 0.0})), mesh.origin);
        };
        const Vec3 c0 = corner(-h, -h);
        const Vec3 c1 = corner(h, -h);
        const Vec3 c2 = corner(h, h);
        const Vec3 c3 = corner(-h, h);
        for (const Vec3* c : {&c0, &c1, &c2, &c0, &c2, &c3})
            appendOverlayVertex(mesh, *c, *color, kCellKind, {0.0f, 0.0f, 0.0f});
    }
}

} // namespace

std::shared_ptr<GlobeVectorMesh> GlobeTerrainAnalysis::overlay() const
{
    std::shared_ptr<GlobeVectorMesh> mesh = buildPathMesh(points, false);
    if (!mesh)
        return nullptr;
    if (lineOfSight && sightLineFinished(*lineOfSight)) {
        const OverlayColor& outcome = lineOfSight->obstruction        ? kBlockedColor
                                      : lineOfSight->missingSamples == 0 ? kClearColor
                                                                         : kUnknownColor;
        mesh->vertices.recolor(0, mesh->vertices.vertexCount, outcome[0], outcome[1], outcome[2]);
    }
    if (viewshed) {
        mesh->style.opacity = kViewshedOpacity;
        if (reference)
            appendCells(*mesh, *viewshed, *reference);
        mesh->primaryVertexCount = static_cast<std::uint32_t>(mesh->vertices.vertexCount);
    }
    return mesh;
}

} // namespace Vantrel3D::GlobeRuntime
