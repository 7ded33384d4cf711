#pragma once

// One streamed vector layer as a host keeps it: the import it presents, its
// identity, its cell view and stream, its draw cache, the committed style
// meshes and the counters of publication batching. Touched only by the
// thread that owns the host's layer list.

#include "globe/cells/VectorCellDrawCache.h"
#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

class VectorCellStream;

struct VANTREL_GLOBE_EXPORT VectorLayerState {
    // The three style values of the committed mesh.
    struct CommittedStyle {
        float lineWidth = 0.0f;
        float pointSize = 0.0f;
        float opacity = 0.0f;
    };

    VectorLayerState();
    VectorLayerState(VectorLayerState&& other) noexcept;
    ~VectorLayerState();

    VectorImportResult result;
    bool viewportStreaming = false;
    int sourceLayerIndex = -1;
    QString sourceCrs;
    // Kept for the layout hosts were written against; always empty.
    QString reservedText;
    QJsonObject reservedObject;
    QString plannedViewKey;
    QString status;
    // Point size of non-overview content, kept while overview content (drawn
    // at 2.0) is shown.
    float overviewSize = 8.0f;
    std::shared_ptr<VectorRenderMesh> styledMesh;
    std::vector<std::shared_ptr<const VectorRenderMesh>> cellMeshes;
    CommittedStyle committedStyle;
    QString layerId;
    QString loadedViewKey;
    std::shared_ptr<VectorCellStream> cellStream;
    QString cellViewKey;
    QStringList cellViewKeys;
    VectorCellDrawCache drawCache;
    QJsonArray loadedOverviewBounds;
    bool cellViewActive = false;     // the view came from an explicit cell list
    bool cellViewTransition = false; // the previous or current view had explicit cells
    QString failedCellViewKey;
    QString failedCellViewError;
    std::uint64_t batchPageCount = 0; // 0..3
    std::uint64_t batchBytes = 0;     // at most 2 MiB
    // Raised by every new plan, view, failed load and batch pause, so that a
    // deferred publication can tell it is stale.
    std::uint64_t batchEpoch = 0;
};

} // namespace Vantrel3D::GlobeRuntime
