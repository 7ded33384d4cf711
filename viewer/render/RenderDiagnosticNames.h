#pragma once

#include "viewer/render/LayerEntry.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

namespace Vantrel::Viewer::Rendering {

// Names written under the `action` key of render scheduling records.
VANTREL_VIEWER_EXPORT QString renderScheduleActionName(int code);
// Names of a feature source's spatial index preparation states in step records.
VANTREL_VIEWER_EXPORT QString spatialIndexPreparationStateName(int state);

// Some layer is a vector layer visible at the scale whose path ends in .gml.
VANTREL_VIEWER_EXPORT bool hasVisibleGmlLayer(const QList<LayerEntry>& layers, double scale);
// Pixels whose alpha is not 0; a null image gives 0.
VANTREL_VIEWER_EXPORT std::int64_t countVisiblePixels(const QImage& image);
// Pixels whose 32-bit value differs from the colour's rgba(); a null image gives 0.
VANTREL_VIEWER_EXPORT std::int64_t countPixelsDifferentFrom(const QImage& image, const QColor& color);

} // namespace Vantrel::Viewer::Rendering
