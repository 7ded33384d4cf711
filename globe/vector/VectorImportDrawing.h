#pragma once

// The drawing half of an import's last stage: the admitted parts become one
// mesh of capsule segments and point corners with a feature record per
// drawing run, the polygons keep their rings, and the camera frames it all.

#include "globe/vector/GeographicQueryCell.h"

#include "vantrel.globe_export.h"

#include <QJsonObject>

#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct SourceRecordReadContext;

// The cells a viewport import asks for: the one "sourceCell" names (none
// when it does not parse), else the base cells of "bounds".
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> vectorRequestedSourceCells(const QJsonObject& settings);

// Builds the result's mesh from the context's admitted parts. Without parts,
// a session, cell or overview request gets an empty mesh; any other import
// throws std::runtime_error "No displayable points, lines or polygons found.".
// Viewport imports of a fine cell reuse and fill the session's prepared
// strokes; those of a coarse cell copy their vertices into a mesh charged to
// the shared CPU root. Budget refusals throw VectorBudgetExceeded or
// VectorGeometryAdmissionError, cancellation and an empty drawing
// std::runtime_error.
VANTREL_GLOBE_EXPORT void buildVectorDrawing(
    SourceRecordReadContext& context, const QJsonObject& settings, bool sessionGiven);

} // namespace Vantrel3D::GlobeRuntime
