#include "viewer/interop/AttributionOverlayEventFilter.h"

#include <QEvent>

#include <algorithm>

namespace Vantrel::Viewer::Interop {

void placeAttributionLabel(QWidget* watched, QWidget* label)
{
    if (!watched || !label)
        return;
    label->adjustSize();
    const int x = std::max(8, watched->width() - label->width() - 8);
    const int y = std::max(8, watched->height() - label->height() - 8);
    label->move(x, y);
    label->raise();
}

AttributionOverlayEventFilter::AttributionOverlayEventFilter(QWidget* watched, QWidget* label)
    : QObject(label)
    , m_watched(watched)
    , m_label(label)
{
}

bool AttributionOverlayEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched.data() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeAttributionLabel(m_watched.data(), m_label.data());
    return QObject::eventFilter(watched, event);
}

} // namespace Vantrel::Viewer::Interop
