#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/Geometry3DIndex.h"
#include "viewer3d/geometry/Vec3d.h"
#include "viewer3d/interop/SceneGeometryHit3D.h"
#include "viewer3d/interop/SceneGeometryPreparation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

class SceneReference;
struct TerrainMesh;

// Query index over the roads and buildings of a displayed scene, as triangle
// surfaces in the scene's ENU metres, answering by scene, layer and feature.
// Built in the background by SceneQueryPreparation; immutable afterwards, so
// const queries may run on several threads at once. Cancel callbacks may be
// empty and stop a query by throwing.
class VANTREL_VIEWER3D_EXPORT SceneGeometry3DIndex {
public:
    SceneGeometry3DIndex(const SceneGeometry3DIndex&) = default;
    SceneGeometry3DIndex(SceneGeometry3DIndex&&) = default;
    SceneGeometry3DIndex& operator=(const SceneGeometry3DIndex&) = default;
    SceneGeometry3DIndex& operator=(SceneGeometry3DIndex&&) = default;
    ~SceneGeometry3DIndex();

    // Empty for an empty index; std::invalid_argument for a non-finite point.
    std::optional<SceneGeometryHit3D> nearestEnu(const Vec3d& point, const std::function<void()>& cancel) const;
    // Every indexed feature part within radius of the centre, in index order.
    std::vector<SceneGeometryHit3D> intersectingSphereEnu(const Vec3d& centre, double radius,
                                                          const std::function<void()>& cancel) const;
    // The sphere hits grouped by (layer, feature) in order of first
    // appearance, each with its nearest hit (the earlier on a tie).
    std::vector<SceneSphereFeature3D> sphereFeaturesEnu(const Vec3d& centre, double radius,
                                                        const std::function<void()>& cancel) const;

    std::shared_ptr<const SceneReference> reference() const;
    // The estimated bytes of the index, without the caller's extra bytes.
    std::uint64_t reservationBytes() const;
    std::uint64_t size() const;

private:
    friend class SceneQueryPreparation;
    friend struct SceneGeometry3DIndexTestAccess;

    struct FeatureEntry {
        QString layerName;
        QString featureId;
        std::uint64_t drawIndex = 0;
    };
    struct Parts;

    // Builds from the mesh's draw records, selected by the filter (empty: all;
    // else one byte per record, 0 leaves the record out), under the mesh's CPU
    // budgets. Throws without leaving a partial index.
    SceneGeometry3DIndex(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter,
                         const SceneGeometryPreparation& preparation);
    SceneGeometry3DIndex(Parts&& parts, const std::function<void()>& cancel);
    // Everything but the spatial index: checks, budget and feature pass.
    static Parts buildParts(const TerrainMesh& mesh, const std::vector<std::uint8_t>& filter,
                            const SceneGeometryPreparation& preparation);

    SceneGeometryHit3D hit(std::uint64_t geometryIndex, const Vec3d& point, double distance,
                           std::uint64_t elementIndex) const;

    QString m_sceneId;
    std::shared_ptr<const SceneReference> m_reference;
    std::uint64_t m_reservationBytes = 0;
    std::vector<FeatureEntry> m_features;
    Geometry3DIndex m_index;
};

} // namespace Vantrel3D
