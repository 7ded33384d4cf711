#pragma once

#include "vantrel.viewer_export.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// The window's attribution label on its central viewer. GUI thread only.
namespace Vantrel::Viewer::Interop {

// Lets the label take its preferred size and puts it 8 pixels from the
// watched widget's bottom-right corner, never closer than 8 to the top or
// left edge, above its siblings.
VANTREL_VIEWER_EXPORT void placeAttributionLabel(QWidget* watched, QWidget* label);

// Places the label again whenever the watched widget is resized or shown; a
// child of the label, so it ends with it. Never consumes an event.
class VANTREL_VIEWER_EXPORT AttributionOverlayEventFilter : public QObject {
public:
    AttributionOverlayEventFilter(QWidget* watched, QWidget* label);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_watched;
    QPointer<QWidget> m_label;
};

} // namespace Vantrel::Viewer::Interop
