#pragma once

#include "vantrel.viewer3d_export.h"
// remainingCombinedBudget, declared here before it moved to the loader's limits.
#include "viewer3d/scene/TerrainCpuLimits.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace Vantrel3D {

class LoadedScene;
struct LoadControl;
class SceneReference;
struct Scene;
struct SceneOptions;
struct TerrainMesh;

// Loads a DEM preview (see loadDem) into a new scene, reporting progress 0 and
// 100 through control. Null on failure or cancellation, with the message in
// error; error is cleared on success.
VANTREL_VIEWER3D_EXPORT std::unique_ptr<LoadedScene> loadPreparedDemPreview(const QString& path, QString& error,
                                                                           const LoadControl& control);

// Loads the project folder `path` with loadScene into a new scene whose
// description is the load summary. Null on failure or cancellation, with the
// loader's message in error (cleared on success).
VANTREL_VIEWER3D_EXPORT std::unique_ptr<LoadedScene> loadPreparedScene(const QString& path,
                                                                      const SceneOptions& options, QString& error,
                                                                      const LoadControl& control);

// The finished result of a load: the terrain mesh with the loader's one-line
// description. Travels as a unique pointer from the loading thread to the
// viewer, which takes the mesh out through LoadedSceneAccess::take. Used by one
// thread at a time.
class VANTREL_VIEWER3D_EXPORT LoadedScene {
public:
    LoadedScene(const LoadedScene&) = delete;
    LoadedScene& operator=(const LoadedScene&) = delete;
    ~LoadedScene();

    QString description() const;
    // What of the orthophoto could not be read; empty when it read whole.
    QString imageryReadError() const;
    std::shared_ptr<const SceneReference> reference() const;
    std::shared_ptr<const Scene> scene() const;

    // Terrain height in metres above the ellipsoid at a WGS84 position; empty
    // without a reference, for a non-finite argument, a latitude outside
    // -90..90 or where no terrain lies under the point. Builds and keeps the
    // mesh's clearance on first use, so it is not safe to call concurrently.
    // The reference's std::runtime_error "Invalid WGS84
    // longitude/latitude/height." (a longitude outside -180..180) and "Invalid
    // display scale." pass through.
    std::optional<double> terrainHeight(double longitude, double latitude) const;

    // Final CPU budget check and visibility preparation before commit; on
    // success stores budgetBytes as the mesh's CPU budget and replaces the
    // description. Throws std::runtime_error (among them "Loading cancelled"
    // from control); the mesh's geometry limit is left as it was on every path.
    void prepareForCommit(const SceneOptions& options, std::uint64_t budgetBytes, const QString& description,
                          const LoadControl& control);

private:
    friend class LoadedSceneAccess;
    friend std::unique_ptr<LoadedScene> loadPreparedDemPreview(const QString& path, QString& error,
                                                               const LoadControl& control);
    friend std::unique_ptr<LoadedScene> loadPreparedScene(const QString& path, const SceneOptions& options,
                                                          QString& error, const LoadControl& control);

    struct State;

    LoadedScene();

    std::unique_ptr<State> m_state;
};

// Creates, opens and consumes loaded scenes for the loaders and the viewer.
class VANTREL_VIEWER3D_EXPORT LoadedSceneAccess {
public:
    LoadedSceneAccess() = delete;

    static std::unique_ptr<LoadedScene> adopt(TerrainMesh&& mesh, QString description);
    // Moves the mesh, with all its caches, out of the scene and destroys the
    // scene. Throws std::invalid_argument "Missing loaded scene" for null.
    static TerrainMesh take(std::unique_ptr<LoadedScene> scene);
    static TerrainMesh& mutableMesh(LoadedScene& scene);
};

} // namespace Vantrel3D
