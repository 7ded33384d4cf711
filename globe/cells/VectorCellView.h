#pragma once

// One import result standing for a list of resident cells: deferred (the cell
// snapshots and their metadata; meshes are made later) or full (the cells'
// owned meshes, attributes and polygons merged).

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

class VectorCellResidency;
class VectorCellViewAttributes;

// Feature key to owning cell: among `cells`, the smallest cell key whose
// resident result's mesh holds a record of the feature.
VANTREL_GLOBE_EXPORT QMap<QString, QString> assignFeatureCells(
    const VectorCellResidency& residency, const QList<QString>& cells);

// Builds the view of `cells` from the residency. `preparedMembership` (cell
// key to its sorted owned feature keys) needs deferred meshes and metadata
// and no `ownersOut`; with it, `carriedRows` gives the attribute rows of an
// earlier view over the same cells, snapshots and lists, and keeps this
// view's rows for the next. On false `error` says why and `out` is untouched.
VANTREL_GLOBE_EXPORT bool buildVectorCellView(const VectorCellResidency& residency, const QList<QString>& cells,
    const VectorImportResult& source, VectorImportResult& out, QString& error, std::uint64_t byteBudget,
    bool deferMeshes, QMap<QString, QString>* ownersOut = nullptr, bool deferMetadata = false,
    const QMap<QString, QList<QString>>* preparedMembership = nullptr,
    VectorCellViewAttributes* carriedRows = nullptr);

// A deferred view as one full result; any other result is copied.
VANTREL_GLOBE_EXPORT bool materializeVectorCellView(
    const VectorImportResult& source, VectorImportResult& out, QString& error);

} // namespace Vantrel3D::GlobeRuntime
