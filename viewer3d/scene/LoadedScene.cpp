#include "viewer3d/scene/LoadedScene.h"

#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/scene/DemPreview.h"
#include "viewer3d/scene/LoadControl.h"
#include "viewer3d/scene/SceneLoader.h"
#include "viewer3d/scene/SceneOptions.h"
#include "viewer3d/scene/TerrainClearance.h"
#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/scene/VisibilityIndex.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kHeightClearancePositionBudget = 64 * kMiB;
constexpr std::uint64_t kHeightClearanceChunkBudget = 4 * kMiB;
constexpr int kHeightRounds = 5;

constexpr const char* kCombinedLimitReached =
    "Combined CPU preparation memory limit reached. Reduce terrain resolution or increase the load budget.";

} // namespace

struct LoadedScene::State {
    TerrainMesh mesh;
    QString description;
    QString imageryReadError;
};

LoadedScene::LoadedScene()
    : m_state(std::make_unique<State>())
{
}

LoadedScene::~LoadedScene() = default;

QString LoadedScene::description() const
{
    return m_state->description;
}

QString LoadedScene::imageryReadError() const
{
    return m_state->imageryReadError;
}

std::shared_ptr<const SceneReference> LoadedScene::reference() const
{
    return m_state->mesh.reference;
}

std::shared_ptr<const Scene> LoadedScene::scene() const
{
    return m_state->mesh.scene;
}

std::optional<double> LoadedScene::terrainHeight(double longitude, double latitude) const
{
    TerrainMesh& mesh = m_state->mesh;
    if (!mesh.reference || !std::isfinite(longitude) || !std::isfinite(latitude) || latitude < -90.0
        || latitude > 90.0)
        return std::nullopt;
    if (!mesh.clearance) {
        // A cache on a scene used by one thread at a time.
        auto clearance = std::make_shared<TerrainClearance>();
        buildTerrainClearance(*clearance, mesh, kHeightClearancePositionBudget, kHeightClearanceChunkBudget,
                              std::numeric_limits<std::uint64_t>::max());
        mesh.clearance = std::move(clearance);
        mesh.clearanceRevision = mesh.revision;
    }
    const SceneReference& reference = *mesh.reference;
    double height = 0.0;
    for (int round = 0; round < kHeightRounds; ++round) {
        const Vec3d render = reference.toRender(reference.toEnu({longitude, latitude, height}), 1.0);
        const std::optional<float> surface = mesh.clearance->heightAt(float(render.x), float(render.z), mesh);
        if (!surface)
            return std::nullopt;
        height = reference.fromEnu(reference.fromRender({render.x, double(*surface), render.z}, 1.0)).height;
    }
    return height;
}

void LoadedScene::prepareForCommit(const SceneOptions& options, std::uint64_t budgetBytes,
                                   const QString& description, const LoadControl& control)
{
    TerrainMesh& mesh = m_state->mesh;
    const std::uint64_t combinedLimit = options.loadBudgets[1];
    const std::uint64_t geometryLimit = options.loadBudgets[3];
    const std::uint64_t geometry = terrainGeometryCpuBytes(mesh);
    if (geometry > geometryLimit)
        throw std::runtime_error("CPU geometry memory limit reached. Load a smaller area.");
    const std::uint64_t total = terrainCpuBytes(mesh);
    if (total > combinedLimit)
        throw std::runtime_error("Combined CPU preparation memory limit reached. Current scene retained.");
    if (!currentVisibilityIndex(mesh)) {
        const std::uint64_t saved = mesh.cpuGeometryLimitBytes;
        const std::uint64_t other = total - geometry;
        if (other > combinedLimit)
            throw std::runtime_error(kCombinedLimitReached);
        mesh.cpuGeometryLimitBytes = std::min({combinedLimit - other, geometryLimit, saved});
        try {
            prepareVisibilityIndex(mesh, [&control] {
                control.report(99, QStringLiteral("Preparing visibility index"));
            });
        } catch (...) {
            mesh.cpuGeometryLimitBytes = saved;
            throw;
        }
        mesh.cpuGeometryLimitBytes = saved;
    }
    QString replacement = description;
    mesh.cpuBudgetBytes = budgetBytes;
    m_state->description = std::move(replacement);
}

std::unique_ptr<LoadedScene> LoadedSceneAccess::adopt(TerrainMesh&& mesh, QString description)
{
    std::unique_ptr<LoadedScene> scene(new LoadedScene());
    scene->m_state->mesh = std::move(mesh);
    scene->m_state->description = std::move(description);
    return scene;
}

TerrainMesh LoadedSceneAccess::take(std::unique_ptr<LoadedScene> scene)
{
    if (!scene)
        throw std::invalid_argument("Missing loaded scene");
    TerrainMesh mesh(std::move(scene->m_state->mesh));
    scene.reset();
    return mesh;
}

TerrainMesh& LoadedSceneAccess::mutableMesh(LoadedScene& scene)
{
    return scene.m_state->mesh;
}

std::unique_ptr<LoadedScene> loadPreparedDemPreview(const QString& path, QString& error, const LoadControl& control)
{
    try {
        control.report(0, QStringLiteral("Loading DEM preview"));
        std::unique_ptr<LoadedScene> scene(new LoadedScene());
        if (!loadDem(path, scene->m_state->mesh, scene->m_state->description, error))
            return nullptr;
        control.report(100, QStringLiteral("DEM preview ready"));
        error.clear();
        return scene;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

std::unique_ptr<LoadedScene> loadPreparedScene(const QString& path, const SceneOptions& options, QString& error,
                                               const LoadControl& control)
{
    std::unique_ptr<LoadedScene> scene(new LoadedScene());
    LoadControl reading = control;
    reading.readError = [&scene, &control](const QString& damage) {
        scene->m_state->imageryReadError = damage;
        if (control.readError)
            control.readError(damage);
    };
    if (!loadScene(path, options, scene->m_state->mesh, scene->m_state->description, error, reading))
        return nullptr;
    return scene;
}

} // namespace Vantrel3D
