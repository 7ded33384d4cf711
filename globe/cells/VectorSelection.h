#pragma once

// The one selected feature of a host's streamed layers and its highlight
// mesh. Lives in the host and runs on the thread that owns the layer states;
// the renderer may keep a highlight mesh after the selection moved on.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorLayerState;

class VANTREL_GLOBE_EXPORT VectorSelection {
public:
    VectorSelection();
    VectorSelection(const VectorSelection& other);
    VectorSelection(VectorSelection&& other) noexcept;
    VectorSelection& operator=(const VectorSelection& other);
    VectorSelection& operator=(VectorSelection&& other) noexcept;
    ~VectorSelection();

    // Selects `featureKey` of the streamed layer that owns `picked`; the index
    // of that layer, or -1 with the selection cleared.
    int select(const std::vector<VectorLayerState>& layers, std::shared_ptr<const VectorRenderMesh> picked,
        const QString& featureKey);
    // Keeps the selection on the layer of the same id and source, rebuilt
    // from it; -1 with the selection cleared when there is none.
    int retain(const std::vector<VectorLayerState>& layers);
    // A new highlight of the selected feature from the layer's content.
    void rebuild(const VectorLayerState& layer);

    std::shared_ptr<VectorRenderMesh> mesh; // the highlight; may be empty
    QString layerId;
    QString sourceKey; // the layer result's at selection time
    QString featureId;

private:
    void clear();
};

} // namespace Vantrel3D::GlobeRuntime
