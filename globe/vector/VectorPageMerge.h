#pragma once

// Appending one page of vector content to the content loaded so far, and the
// marker mesh of a density overview.

#include "globe/vector/GeographicDensityGrid.h"
#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel3D::GlobeRuntime {

// Appends `page` to `accumulated`. On false, and when an admission refusal
// (VectorGeometryAdmissionError) escapes, `accumulated` is left as it was;
// on false `error` says why.
VANTREL_GLOBE_EXPORT bool mergeVectorPage(
    VectorImportResult& accumulated, const VectorImportResult& page, QString& error, std::uint64_t retainedLimit);

// A new mesh of a's vertices followed by b's, sharing their blocks.
VANTREL_GLOBE_EXPORT std::shared_ptr<VectorRenderMesh> mergePageMeshes(
    const std::shared_ptr<const VectorRenderMesh>& a, const std::shared_ptr<const VectorRenderMesh>& b);

// A new label mesh of a's labels then b's, at most 1000 labels and 1,000,000
// vertices; the rest is dropped. Null when both are null.
VANTREL_GLOBE_EXPORT std::shared_ptr<VectorRenderMesh> mergeLabelMeshes(
    const std::shared_ptr<const VectorRenderMesh>& a, const std::shared_ptr<const VectorRenderMesh>& b);

// One screen-sized square marker per occupied cell of `grid`.
VANTREL_GLOBE_EXPORT std::shared_ptr<VectorRenderMesh> vectorDensityMesh(
    const GeographicDensityGrid& grid, const Vec3& origin);

} // namespace Vantrel3D::GlobeRuntime
