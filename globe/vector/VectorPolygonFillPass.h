#pragma once

// The fill pass of a presentation: the layer's polygon records filled in list
// order into the fill mesh, deferred records read from the source session a
// page at a time.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Where fills go and how each feature is coloured (see vectorFeatureColor).
struct VectorFillContext {
    VectorRenderMesh* mesh = nullptr;
    QString categoryField;
    QColor baseColor;
    QJsonObject categories;
};

// Fills `polygons` (the result's presentation list or its full list) into
// `context.mesh`. Level of detail is applied on the fly when the result has
// no presentation list and a positive tolerance. Stops at the first failure
// with `error` set; fills already appended stay. Exceptions of the level of
// detail pass through.
VANTREL_GLOBE_EXPORT bool runVectorPolygonFillPass(const VectorImportResult& result,
    const std::vector<VectorPolygon>& polygons, const std::atomic<bool>& cancel, QString& error,
    const VectorFillContext& context);

} // namespace Vantrel3D::GlobeRuntime
