#pragma once

// Labels of a globe vector layer: each text rendered once with a dark halo,
// every horizontal run of visible pixels turned into a quad of six vertices
// at the label's anchor, offset in pixels so that it draws as a sprite.

#include "globe/vector/VectorImportResult.h"

#include "vantrel.globe_export.h"

#include <QColor>
#include <QString>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

// Appends the label of `text` (simplified, at most 80 characters, elided to
// 320 pixels) at `anchor` in globe units, with a label record, and sets the
// primary vertex count. An empty text changes nothing. Needs Qt's GUI
// library initialised for fonts.
VANTREL_GLOBE_EXPORT void appendVectorLabel(
    VectorRenderMesh& mesh, Vec3 anchor, QString text, int pixelSize, QColor color);

// One label per feature key of `base`, text from `field` of its attribute
// row, placed at its middle vertex or, for polygons that `fill` filled, at
// the centre of the fill triangle nearest the feature's mean direction.
// Stops silently at the budget; returns false only when cancelled ("Operation
// cancelled." in `error`). `cancel` may be null.
VANTREL_GLOBE_EXPORT bool runVectorLabelPass(const VectorImportResult& result, const VectorRenderMesh& base,
    const VectorRenderMesh& fill, VectorRenderMesh& labels, const QString& field, int pixelSize, const QColor& color,
    const VectorLabelBudget& budget, const std::atomic<bool>* cancel, QString& error);

} // namespace Vantrel3D::GlobeRuntime
