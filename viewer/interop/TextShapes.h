#pragma once

#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QString>

class QLabel;
class QWidget;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// Free text labels over a viewer, tagged by the dynamic property
// "VantrelTextShape". GUI thread only.
namespace Vantrel::Viewer::Interop {

// Centres the label on the screen position of its world point (rounded half
// away from zero); hidden while the point does not project to finite numbers
// or lands beyond QWIDGETSIZE_MAX pixels from the widget's origin.
VANTREL_VIEWER_EXPORT void placeTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY);
// Tags the label as a text shape, places it now and again on every viewChanged
// for as long as the label lives.
VANTREL_VIEWER_EXPORT void attachTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY);
// The look of a text label; a key of the wrong JSON type keeps its default.
struct VANTREL_VIEWER_EXPORT TextShapeOptions {
    double fontSize = 10.0;  // points, at least 1; not finite: 10
    bool bold = false;
    QString textColor = QStringLiteral("#FFFFFF");
    QString backgroundColor = QStringLiteral("transparent");
    int padding = 0;         // pixels; below 1 or not a whole number: 0

    static TextShapeOptions fromJson(const QJsonObject& object);
    // "QLabel { color:%1; background:%2; padding:%3px; }" with each colour
    // rewritten as #AARRGGBB, so host text never reaches the style sheet.
    QString styleSheet() const;
};

// A plain-text label (rich text in host strings is shown literally) centred
// on the world point, transparent for the mouse, placed on every view change.
VANTREL_VIEWER_EXPORT QLabel* addTextShape(GisViewer* viewer, double worldX, double worldY, const QString& text,
                                           const TextShapeOptions& options);
// Hides and schedules for deletion every tagged label below the viewer; other
// labels stay.
VANTREL_VIEWER_EXPORT void clearTextShapes(QWidget* viewer);

} // namespace Vantrel::Viewer::Interop
