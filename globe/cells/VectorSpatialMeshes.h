#pragma once

// Cuts a layer mesh into spatial chunks that view its vertex storage, with
// identifiers that stay the same when the same content is produced again.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Chunks of at most `limit` vertices (rounded down to whole triangles), one
// spatial key each, in ascending key order. A mesh that cannot be split comes
// back as itself, or as nothing when `allowed` (sorted feature keys) is given.
VANTREL_GLOBE_EXPORT std::vector<std::shared_ptr<const VectorRenderMesh>> vectorSpatialMeshes(
    std::shared_ptr<const VectorRenderMesh> mesh, std::uint64_t limit, const QString& instanceKey, bool partial,
    const QString& groupPrefix = QString(), const QList<QString>* allowed = nullptr);

// Appends the chunks of page `pageIndex` to the chunks of one instance and
// sets every chunk's `partial` to `partial`; false, with `chunks` unchanged,
// when the page or the list does not fit.
VANTREL_GLOBE_EXPORT bool appendVectorSpatialPage(std::vector<std::shared_ptr<const VectorRenderMesh>>& chunks,
    std::shared_ptr<const VectorRenderMesh> page, int pageIndex, const QString& instanceKey, bool partial,
    std::uint64_t limit);

// True when an uploaded chunk `a` can stand for `b`.
VANTREL_GLOBE_EXPORT bool reusableVectorSpatialChunk(const VectorRenderMesh& a, const VectorRenderMesh& b);

} // namespace Vantrel3D::GlobeRuntime
