#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileContentRange.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Vantrel3D {

// What to highlight for a picked tile batch triangle: half-open vertex
// ranges of whole triangles, sorted, and what they stand for.
struct TileSelectionGeometry {
    QString label;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> vertexRanges;
};

// Property panel rows (label, value) of one merged tile content.
VANTREL_VIEWER3D_EXPORT QList<std::pair<QString, QString>> tileContentProperties(const TileContentRange& range);

// Rows of the feature under a vertex of a batch model; empty without one.
VANTREL_VIEWER3D_EXPORT QList<std::pair<QString, QString>> tileFeatureProperties(const PlacedModel& model,
                                                                                 std::uint64_t vertex);

// The index of the content range holding `vertex`; the range count when
// none does.
VANTREL_VIEWER3D_EXPORT std::uint64_t tileContentOfVertex(const PlacedModel& model, std::uint64_t vertex);

// The whole content, or the picked feature's triangles when `vertex` is given.
VANTREL_VIEWER3D_EXPORT TileSelectionGeometry tileSelectionGeometry(const PlacedModel& model,
                                                                    std::uint64_t contentRange,
                                                                    std::optional<std::uint64_t> vertex);

} // namespace Vantrel3D
