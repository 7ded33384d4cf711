#pragma once

// Styles an imported globe vector layer: one colour per category or for the
// whole layer, polygon fills and a label mesh, built from a style object; or
// records the style only, for layers whose geometry arrives cell by cell.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

enum class VectorPresentationMode : std::int32_t {
    Build = 0,     // build the meshes now
    StyleOnly = 1, // validate and record the style only
};

// Validates the whole style first and reports its first problem. On success
// the layer holds the new meshes (or, in StyleOnly or for source-backed
// layers, the new style); on failure `error` says why and the layer keeps its
// meshes, style and flags (attribute rows loaded on the way stay). `cancel`
// may be null. `uniformColor` colours the whole mesh through its uniform
// colour, touching no vertex, when the style has no category field.
VANTREL_GLOBE_EXPORT bool applyVectorPresentation(VectorImportResult& result, QJsonObject style, QString& error,
    const std::atomic<bool>* cancel, VectorLabelBudget budget, VectorPresentationMode mode, bool uniformColor);

} // namespace Vantrel3D::GlobeRuntime
