#pragma once

// The polygons of an import's drawing stage: the rings of its admitted
// polygon parts, copied once into storage charged to the shared CPU root, and
// their simplified copies for drawing at a render tolerance.

#include "globe/vector/VectorSourcePart.h"

#include "vantrel.globe_export.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// Appends to the result's `polygons` one polygon per run of polygon parts of
// one record, their rings stretches of one storage (lists that share it as
// copies do) and sharing one VectorRingAdmission that pays
// (parts + 2) x 64 + vertices x 24 bytes. Throws VectorGeometryAdmissionError
// "Original polygon ring page CPU admission denied." when refused. The first
// `separateRunParts` parts are known to be of a record each.
VANTREL_GLOBE_EXPORT void collectVectorPolygons(const std::vector<std::shared_ptr<const VectorSourcePart>>& parts,
    VectorImportResult& result, std::size_t separateRunParts = 0);

// With a tolerance above 0: appends vectorPolygonLod of every polygon to the
// result's `lodPolygons` and returns each key's index there (empty otherwise).
// Throws std::runtime_error "Operation cancelled." when `cancel` is set.
VANTREL_GLOBE_EXPORT QHash<QString, std::size_t> simplifyVectorPolygons(
    VectorImportResult& result, double renderToleranceMetres, const std::atomic<bool>& cancel);

} // namespace Vantrel3D::GlobeRuntime
