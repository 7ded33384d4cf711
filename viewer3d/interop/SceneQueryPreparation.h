#pragma once

#include "vantrel.viewer3d_export.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

namespace Vantrel3D {

class SceneGeometry3DIndex;
struct TerrainMesh;

// Builds the SceneGeometry3DIndex of a displayed scene in the background.
// Made on the GUI thread by ViewerController::prepareVectorQuery from an
// immutable snapshot of the mesh, so the viewer may change its scene while
// the build runs; polled with ready and collected with take there.
class VANTREL_VIEWER3D_EXPORT SceneQueryPreparation {
public:
    // Cancels, and waits for the task when its result was not taken.
    ~SceneQueryPreparation();

    SceneQueryPreparation(const SceneQueryPreparation&) = delete;
    SceneQueryPreparation& operator=(const SceneQueryPreparation&) = delete;
    SceneQueryPreparation(SceneQueryPreparation&&) = delete;
    SceneQueryPreparation& operator=(SceneQueryPreparation&&) = delete;

    // The task has finished, with the index or a failure. std::future_error
    // once taken.
    bool ready() const;
    // std::future_error once taken; std::logic_error "Vector query index still
    // preparing" while running (the result stays); std::runtime_error "Vector
    // query preparation cancelled" after cancel; else the index, or the
    // build's own exception. Either of the last two empties the preparation.
    std::shared_ptr<const SceneGeometry3DIndex> take();
    // Asks the build to stop at its next poll; does not wait.
    void cancel();

private:
    friend class ViewerController;

    // Snapshots `mesh` (charged against its CPU budgets) and starts the
    // task; throws, starting nothing, when the snapshot is refused.
    SceneQueryPreparation(const TerrainMesh& mesh, std::vector<std::uint8_t> filter,
                          std::uint64_t additionalReservedBytes);

    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::future<std::shared_ptr<const SceneGeometry3DIndex>> m_result;
};

} // namespace Vantrel3D
