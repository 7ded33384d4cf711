#include "viewer/interop/controls/ControlAnchoring.h"

#include <QEvent>

#include <algorithm>

namespace Vantrel::Viewer::Controls {

bool anchoredPosition(int anchor, const QSize& parent, const QSize& own, const QMargins& margins, QPoint& out)
{
    const int left = margins.left();
    const int top = margins.top();
    const int right = parent.width() - margins.right() - own.width();
    const int bottom = parent.height() - margins.bottom() - own.height();
    switch (anchor) {
    case 1:
        out = QPoint(left, top);
        break;
    case 2:
        out = QPoint(right, top);
        break;
    case 3:
        out = QPoint(left, bottom);
        break;
    case 4:
        out = QPoint(right, bottom);
        break;
    default:
        return false;
    }
    out = QPoint(std::max(0, out.x()), std::max(0, out.y()));
    return true;
}

AnchoredControl::AnchoredControl(QWidget* parent)
    : QWidget(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

void AnchoredControl::setAnchorValue(int anchor)
{
    if (anchor == m_anchor)
        return;
    m_anchor = anchor;
    updateAnchoredGeometry();
}

void AnchoredControl::setAnchorMarginsValue(const QMargins& margins)
{
    if (margins == m_margins)
        return;
    m_margins = margins;
    updateAnchoredGeometry();
}

bool AnchoredControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        updateAnchoredGeometry();
    return QWidget::eventFilter(watched, event);
}

void AnchoredControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateAnchoredGeometry();
}

void AnchoredControl::updateAnchoredGeometry()
{
    QWidget* parent = parentWidget();
    QPoint position;
    if (parent && anchoredPosition(m_anchor, parent->size(), size(), m_margins, position))
        move(position);
}

} // namespace Vantrel::Viewer::Controls
