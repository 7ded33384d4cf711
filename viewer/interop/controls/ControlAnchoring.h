#pragma once

#include "vantrel.viewer_export.h"

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QWidget>

namespace Vantrel::Viewer::Controls {

// Anchor values shared by the minimap and the scale bar: 0 free, 1 top-left,
// 2 top-right, 3 bottom-left, 4 bottom-right. False for free or unknown.
// Coordinates below 0 become 0, so a control wider than its parent sits at x 0.
bool anchoredPosition(int anchor, const QSize& parent, const QSize& own, const QMargins& margins, QPoint& out);

// A map control that keeps itself in a corner of its parent: placed again when
// the anchor or margins change, when it is resized and, through an event
// filter on the parent (which never consumes events), when the parent is.
class VANTREL_VIEWER_EXPORT AnchoredControl : public QWidget {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    explicit AnchoredControl(QWidget* parent);

    int anchorValue() const { return m_anchor; }
    void setAnchorValue(int anchor);
    QMargins anchorMarginsValue() const { return m_margins; }
    void setAnchorMarginsValue(const QMargins& margins);
    void resizeEvent(QResizeEvent* event) override;
    void updateAnchoredGeometry();

private:
    int m_anchor = 0;
    QMargins m_margins{16, 16, 16, 16};
};

} // namespace Vantrel::Viewer::Controls
