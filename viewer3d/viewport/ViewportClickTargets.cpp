#include "viewer3d/viewport/VulkanViewport.h"

#include "viewer3d/analyses/CityBooleanAnalysisLayer.h"
#include "viewer3d/analyses/CityBooleanRenderModel.h"
#include "viewer3d/city/CityJsonDisplayFilters.h"
#include "viewer3d/city/CityJsonPicking.h"
#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileFeatureStyle.h"
#include "viewer3d/scene/SceneRayCast.h"
#include "viewer3d/viewport/ViewportPicking.h"

#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Vantrel3D {

namespace {

// The near and far points of a window position, or none when the view
// cannot be inverted there.
struct ClickRay {
    QVector3D nearPoint;
    QVector3D farPoint;
};

std::optional<QVector3D> clickUnproject(const QMatrix4x4& inverse, double ndcX, double ndcY, float depth)
{
    const QVector4D p = inverse * QVector4D(float(ndcX), float(ndcY), depth, 1.0f);
    if (std::abs(double(p.w())) < 1e-12)
        return std::nullopt;
    return p.toVector3D() / p.w();
}

std::optional<ClickRay> clickRay(const QMatrix4x4& viewProjection, QPointF position, int width, int height)
{
    bool invertible = false;
    const QMatrix4x4 inverse = viewProjection.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const double x = 2.0 * position.x() / width - 1.0;
    const double y = 2.0 * position.y() / height - 1.0;
    const std::optional<QVector3D> n = clickUnproject(inverse, x, y, 0.0f);
    const std::optional<QVector3D> f = clickUnproject(inverse, x, y, 1.0f);
    if (!n || !f)
        return std::nullopt;
    return ClickRay{*n, *f};
}

bool clickInside(QPointF position, int width, int height)
{
    return width >= 1 && height >= 1 && position.x() >= 0.0 && position.x() < width && position.y() >= 0.0
        && position.y() < height;
}

Vec3d clickVec(QVector3D v)
{
    return {double(v.x()), double(v.y()), double(v.z())};
}

Vec3f clickVecf(QVector3D v)
{
    return {v.x(), v.y(), v.z()};
}

bool layerShown(const LayerAppearance& layer)
{
    return layer.visible && layer.opacity > 0.0f;
}

// The triangle (first vertex / 3) of the material range that holds a picked
// vertex of a placed model.
std::optional<std::uint64_t> clickTriangleOfVertex(const PlacedModel& model, std::uint64_t vertex)
{
    if (!model.materials)
        return std::nullopt;
    for (const ModelMaterialRange& range : model.materials->ranges) {
        if (vertex >= range.firstVertex && vertex - range.firstVertex < range.vertexCount)
            return (range.firstVertex + (vertex - range.firstVertex) / 3 * 3) / 3;
    }
    return std::nullopt;
}

} // namespace

bool VulkanViewport::modelPickable(const ViewportModelSlot& slot, std::uint64_t expectedVertices) const
{
    return slot.model && slot.model->reference == scene.mesh.reference && !slot.uploadPending
        && slot.message.isEmpty() && slot.drawnVertices == expectedVertices;
}

bool VulkanViewport::tilePickNeedsImage() const
{
    const PlacedModel* model = models.placed.model.get();
    if (!model || !model->materials)
        return false;
    const auto& instances = model->materials->instances;
    return std::any_of(instances.begin(), instances.end(), [](const ModelMaterialInstance& material) {
        return material.alphaCutoff >= 0.0f || (pickFlagBits(material.flags) & ModelMaterialInstance::Blended);
    });
}

void VulkanViewport::failPick(const std::exception& error)
{
    tilePick.errorText = QString::fromUtf8(error.what());
    clearSelection();
}

void VulkanViewport::selectAt(QPointF position)
{
    if (tilePick.inProgress)
        return;
    try {
        selectAtUnguarded(position);
    } catch (const std::exception& error) {
        failPick(error);
    }
}

void VulkanViewport::selectPointAt(QPointF position)
{
    if (tilePick.inProgress)
        return;
    try {
        selectPointAtUnguarded(position);
    } catch (const std::exception& error) {
        failPick(error);
    }
}

void VulkanViewport::selectAtUnguarded(QPointF position)
{
    dropModelSelections();
    const int w = width();
    const int h = height();
    if (!clickInside(position, w, h)) {
        selection.ranges.clear();
        selection.activeRange = noActiveRange;
        finishSelectionChange();
        return;
    }
    const QMatrix4x4 viewProjectionAtClick = viewProjection();
    const std::optional<ClickRay> ray = clickRay(viewProjectionAtClick, position, w, h);
    if (!ray) {
        clearSelection();
        return;
    }
    prepareTerrainQueries();
    const QVector3D eye = cameraEye();
    const QVector3D direction = ray->farPoint - eye;
    const double nearDistance = double((ray->nearPoint - eye).length());
    const double farDistance = double(direction.length());
    const float heightScale = display.heightScale;
    const TerrainMesh& mesh = scene.mesh;

    // Scene.
    bool sceneHit = false;
    QVector3D scenePoint;
    std::uint64_t sceneVertex = UINT64_MAX;
    selection.lastPick = PickStatistics{};
    if (!preview.modelPreview) {
        SceneRayStatistics statistics;
        sceneHit = castSceneRay(mesh, eye, direction, heightScale,
                                layerShown(display.layers[std::size_t(DisplayLayer::Roads)]),
                                layerShown(display.layers[std::size_t(DisplayLayer::Buildings)]), nearDistance,
                                farDistance, &scenePoint, &sceneVertex, &presentation.filterMask, &statistics, true,
                                terrainQueries());
        selection.lastPick = {statistics.trianglesTested, statistics.leafRangesTested, statistics.accelerated};
    }
    const double limitDistance = sceneHit ? double((scenePoint - eye).length()) : farDistance;

    // City surface.
    const std::shared_ptr<const PlacedModel> placed = models.placed.model;
    std::optional<std::pair<std::uint64_t, double>> cityHit;
    if (placed && placed->cityJson && modelPickable(models.placed, cityJsonVisibleVertices(*placed)))
        cityHit = pickCityJson(*placed, clickVec(eye), clickVec(direction), nearDistance, limitDistance, heightScale);

    // 3D-tiles content: the GPU id image says which triangle is seen where
    // materials cut or blend; the ray then confirms it.
    struct TileHit {
        std::uint64_t triangle;
        std::uint64_t feature;
        double distance;
    };
    std::optional<TileHit> tileHit;
    if (placed && !placed->tileContents.empty()
        && modelPickable(models.placed, tileStyledVertexCount(*placed, presentation.tileStyle))) {
        const QSize swapChain = swapChainImageSize();
        PickPixelProjection view;
        view.viewProjection = viewProjectionAtClick;
        view.viewportSize = swapChain;
        view.x = position.x() * swapChain.width() / w;
        view.y = position.y() * swapChain.height() / h;
        view.enabled = swapChain.width() > 0 && swapChain.height() > 0;
        bool gpuPicked = false;
        std::optional<std::uint64_t> gpuTriangle;
        if (tilePickNeedsImage()) {
            gpuPicked = prepareTilePickImage();
            if (gpuPicked)
                gpuTriangle = tilePickTriangleAt(position);
        }
        if (models.placed.model != placed || viewProjection() != viewProjectionAtClick) {
            clearSelection();
            return;
        }
        if (!gpuPicked || gpuTriangle) {
            PickTriangleFilter filter;
            if (gpuTriangle) {
                filter.triangle = *gpuTriangle;
                filter.enabled = true;
            }
            PickedVertex picked;
            const PlacedModelPick pick
                = pickPlacedModel(*placed, clickVecf(eye), clickVecf(direction), nearDistance, limitDistance,
                                  heightScale, &picked, presentation.tileStyle, &view, filter);
            if (pick.hit && picked.found) {
                if (const std::optional<std::uint64_t> triangle = clickTriangleOfVertex(*placed, picked.vertex))
                    tileHit = TileHit{*triangle, pick.featureIndex, pick.distance};
            }
        }
    }

    // Boolean result, never behind what is nearer.
    std::optional<std::uint64_t> booleanHit;
    const std::shared_ptr<const PlacedModel> analysis = models.analysis.model;
    const std::shared_ptr<const CityBooleanAnalysisLayer> boolean = models.analysisBoolean;
    if (models.analysisVisible && analysis && boolean && analysis->reference == mesh.reference
        && boolean->reference == mesh.reference && modelPickable(models.analysis, analysis->vertices.size())) {
        const double limit = tileHit ? tileHit->distance : cityHit ? cityHit->second : limitDistance;
        const auto hit = pickBooleanTriangle(*analysis, clickVec(eye), clickVec(direction), nearDistance, limit,
                                             heightScale);
        if (hit && hit->first < boolean->faces.size())
            booleanHit = hit->first;
    }

    if (booleanHit || tileHit || cityHit) {
        selection.ranges.clear();
        selection.activeRange = noActiveRange;
        if (booleanHit) {
            selection.booleanTriangle = *booleanHit;
        } else if (tileHit) {
            selection.tileTriangle = tileHit->triangle;
            selection.tileFeatureId = tileHit->feature;
        } else {
            selection.citySurface = cityHit->first;
        }
        finishSelectionChange();
        return;
    }
    if (!sceneHit) {
        clearSelection();
        return;
    }
    const std::optional<std::uint64_t> range = drawRangeAtVertex(mesh, sceneVertex);
    if (!range) {
        clearSelection();
        return;
    }
    if (!selection.multipleSelection) {
        selection.ranges = {*range};
    } else if (!selection.ranges.erase(*range)) {
        selection.ranges.insert(*range);
    }
    if (selection.ranges.count(*range))
        selection.activeRange = *range;
    else
        selection.activeRange = selection.ranges.empty() ? noActiveRange : *selection.ranges.rbegin();
    finishSelectionChange();
}

void VulkanViewport::selectPointAtUnguarded(QPointF position)
{
    clearSelection();
    const std::shared_ptr<const PlacedModel> cloud = models.pointCloud.model;
    if (!cloud || !modelPickable(models.pointCloud, cloud->vertices.size()))
        return;
    const int w = width();
    const int h = height();
    const QMatrix4x4 viewProjectionAtClick = viewProjection();
    bool invertible = false;
    viewProjectionAtClick.inverted(&invertible);
    if (!invertible || w < 1 || h < 1)
        return;

    const std::shared_ptr<const PlacedModel> placed = models.placed.model;
    bool gpuPicked = false;
    if (placed && !placed->tileContents.empty() && tilePickNeedsImage())
        gpuPicked = prepareTilePickImage();
    if (models.placed.model != placed || models.pointCloud.model != cloud || viewProjection() != viewProjectionAtClick)
        return;

    const float heightScale = display.heightScale;
    const std::vector<PointPickCandidate> candidates
        = pointPickCandidates(*cloud, viewProjectionAtClick, w, h, heightScale, position, 6.0);
    prepareTerrainQueries();
    const QVector3D eye = cameraEye();
    const bool roads = layerShown(display.layers[std::size_t(DisplayLayer::Roads)]);
    const bool buildings = layerShown(display.layers[std::size_t(DisplayLayer::Buildings)]);
    const bool tileOccluder = placed && modelPickable(models.placed, tileStyledVertexCount(*placed, presentation.tileStyle));
    const QSize swapChain = swapChainImageSize();

    for (const PointPickCandidate& candidate : candidates) {
        const float* p = cloud->vertices[std::size_t(candidate.vertex)].position;
        const QVector3D point(p[0], p[1] * heightScale, p[2]);
        const QVector3D toPoint = point - eye;
        const double distance = double(toPoint.length());
        const std::optional<ClickRay> ray
            = clickRay(viewProjectionAtClick, QPointF(candidate.windowX, candidate.windowY), w, h);
        if (!ray)
            continue;
        const double nearDistance = double((ray->nearPoint - eye).length());
        const double end = std::max(distance - std::max(distance * 1e-5, 1e-6), 0.0);
        QVector3D hit;
        if (castSceneRay(scene.mesh, eye, toPoint, heightScale, roads, buildings, nearDistance, end, &hit, nullptr,
                         &presentation.filterMask, nullptr, true, terrainQueries()))
            continue;
        bool accepted = false;
        std::optional<std::uint64_t> triangle;
        if (gpuPicked) {
            triangle = tilePickTriangleAt(QPointF(candidate.windowX, candidate.windowY));
            accepted = !triangle;
        }
        if (!accepted && tileOccluder) {
            PickPixelProjection view;
            view.viewProjection = viewProjectionAtClick;
            view.viewportSize = swapChain;
            view.x = candidate.windowX * swapChain.width() / w;
            view.y = candidate.windowY * swapChain.height() / h;
            view.enabled = swapChain.width() > 0 && swapChain.height() > 0;
            if (tileOccludesSegment(*placed, eye, point, heightScale, nearDistance, presentation.tileStyle, view,
                                    triangle))
                continue;
        }
        PointSelection picked;
        picked.vertex = candidate.vertex;
        picked.attributes.points = {cloud->pointAttributes->points[std::size_t(candidate.vertex)]};
        picked.attributes.crs = cloud->pointAttributes->crs;
        picked.attributes.heightNote = cloud->pointAttributes->heightNote;
        picked.attributes.hasRgb = cloud->pointAttributes->hasRgb;
        selection.point = std::move(picked);
        selection.pointPosition = Vec3f{p[0], p[1], p[2]};
        if (notifications.selectionChanged)
            notifications.selectionChanged();
        requestUpdate();
        return;
    }
}

bool VulkanViewport::terrainPointAt(QPointF position, QVector3D& out)
{
    const TerrainMesh& mesh = scene.mesh;
    if (!mesh.reference || terrainVertexCount(mesh) == 0 || !clickInside(position, width(), height()))
        return false;
    const std::optional<ClickRay> ray = clickRay(viewProjection(), position, width(), height());
    if (!ray)
        return false;
    prepareTerrainQueries();
    const QVector3D eye = cameraEye();
    const QVector3D direction = ray->farPoint - eye;
    return castSceneRay(mesh, eye, direction, display.heightScale, false, false,
                        double((ray->nearPoint - eye).length()), double(direction.length()), &out, nullptr, nullptr,
                        nullptr, true, terrainQueries());
}

} // namespace Vantrel3D
