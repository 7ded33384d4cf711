#include "viewer/interop/TextShapes.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer/widget/GisViewer.h"

#include <QLabel>

#include <cmath>

namespace Vantrel::Viewer::Interop {

namespace {

const char* const TextShapeProperty = "VantrelTextShape";

} // namespace

void placeTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY)
{
    if (!viewer || !label)
        return;
    const QPointF screen = viewer->worldToScreen(Core::Shapes::GisShapePoint(worldX, worldY));
    if (!std::isfinite(screen.x()) || !std::isfinite(screen.y())) {
        label->hide();
        return;
    }
    label->adjustSize();
    const int left = int(std::lround(screen.x() - label->width() / 2.0));
    const int top = int(std::lround(screen.y() - label->height() / 2.0));
    label->move(left, top);
    label->show();
    label->raise();
}

void attachTextShape(GisViewer* viewer, QLabel* label, double worldX, double worldY)
{
    if (!viewer || !label)
        return;
    label->setProperty(TextShapeProperty, true);
    placeTextShape(viewer, label, worldX, worldY);
    // The label is the context, so the connection ends with it.
    QObject::connect(viewer, &GisViewer::viewChanged, label,
                     [viewer, label, worldX, worldY] { placeTextShape(viewer, label, worldX, worldY); });
}

void clearTextShapes(QWidget* viewer)
{
    if (!viewer)
        return;
    for (QLabel* label : viewer->findChildren<QLabel*>()) {
        if (label->property(TextShapeProperty).toBool()) {
            label->hide();
            label->deleteLater();
        }
    }
}

} // namespace Vantrel::Viewer::Interop
