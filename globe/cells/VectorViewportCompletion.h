#pragma once

// Applies the result of a viewport query to the streamed layer that owns its
// source session: the first page replaces the layer's content, later pages
// are appended. Anything refused leaves the layer's content as it was and
// only changes its status. GUI thread only.

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D {
struct FrameIntervalStats;
}

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;
struct VectorLayerState;
class VectorSourceSession;

struct VectorViewportCompletionResult {
    enum Outcome : std::uint32_t {
        NotApplied = 0, // discarded, or no layer took it
        Refused = 1,    // the layer keeps its view; its status says why
        Applied = 2,
    };

    std::uint32_t outcome = NotApplied;
    bool morePages = false; // applied, and further pages are pending
};

// `cancelled` and `discard` drop the result, as does a `viewKey` other than
// `currentViewKey`; the session's layers then plan their view again. `stats`
// (may be null) receives the duration of the spatial page split. Admission
// refusals while meshes are built propagate.
VANTREL_GLOBE_EXPORT VectorViewportCompletionResult completeVectorViewport(std::vector<VectorLayerState>& layers,
    VectorImportResult result, const std::shared_ptr<VectorSourceSession>& session, const QString& viewKey,
    const QString& currentViewKey, bool cancelled, bool discard, FrameIntervalStats* stats);

} // namespace Vantrel3D::GlobeRuntime
