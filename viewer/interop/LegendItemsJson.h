#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonArray>
#include <QJsonObject>

class QImage;
class QListWidget;

// The legend list of the window shell filled from host JSON. GUI thread only
// (the swatches are QImages, which any thread could draw, but the list is a widget).
namespace Vantrel::Viewer::Interop {

// The 72 by 42 swatch of one legend element: a circle for "point", a
// rectangle for any other shape but "none".
VANTREL_VIEWER_EXPORT QImage legendSwatch(const QString& shape, const QJsonObject& style);
// Clears the list and adds one item per enabled element, in order.
VANTREL_VIEWER_EXPORT void fillLegendList(QListWidget& list, const QJsonArray& items);

} // namespace Vantrel::Viewer::Interop
