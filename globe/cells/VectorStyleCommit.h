#pragma once

// Restyling a streamed layer away from the owner thread: a token taken before
// the work, the cell meshes prepared on a worker, and the commit that installs
// the new style only while the layer is still the one the work started from.

#include "globe/cells/VectorCellPresentationJob.h"
#include "globe/cells/VectorPreparedStyle.h"
#include "globe/cells/VectorStyleCommitToken.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;
struct VectorImportResult;

// What the layer is now, for a commit of `style` at the host's `generation`.
VANTREL_GLOBE_EXPORT VectorStyleCommitToken vectorStyleCommitToken(
    const VectorLayerState& layer, const QString& style, std::uint64_t generation);

// The cell meshes of a new style on a worker thread; the input's draw cache
// becomes the prepared one. `cancel` is read before and after the work.
VANTREL_GLOBE_EXPORT VectorPreparedStyle prepareVectorCellStyle(
    VectorCellPresentationJob::Input input, const std::atomic<bool>& cancel);

// Installs `result` (and the prepared cell meshes) into the token's layer when
// nothing changed since the token was taken. `result` is consumed on every
// path; a rejected `prepared` keeps its contents. On false the layers are
// unchanged and `error` says why (empty for a cancelled preparation).
VANTREL_GLOBE_EXPORT bool commitVectorStyle(std::vector<VectorLayerState>& layers,
    const VectorStyleCommitToken& token, const QString& style, std::uint64_t generation, VectorImportResult result,
    QString& error, VectorPreparedStyle* prepared);

// Whether the layer's content is still partial or changing, so that its style
// wants applying again once more arrives.
VANTREL_GLOBE_EXPORT bool vectorStyleNeedsRefresh(const VectorLayerState& layer);

} // namespace Vantrel3D::GlobeRuntime
