// Keys of the sketching and vertex editing tools.
#include "viewer/widget/GisViewer.h"

#include <QElapsedTimer>
#include <QKeyEvent>

namespace Vantrel::Viewer {

void GisViewer::keyPressEvent(QKeyEvent* event)
{
    const bool sketching = isSketchTool(m_activeTool);
    if (sketching && handleSketchKey(event))
        return;
    const int key = event->key();
    if (m_activeTool == GisViewerTool::EditVertex && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        setExtraInfoText(deleteSelectedVertexFromEditLayer() ? QStringLiteral("Vertex deleted")
                                                             : QStringLiteral("Vertex could not be deleted"));
        event->accept();
        return;
    }
    QOpenGLWidget::keyPressEvent(event);
}

bool GisViewer::handleSketchKey(QKeyEvent* event)
{
    const bool polygon = m_activeTool == GisViewerTool::AddPolygon;
    switch (event->key()) {
    case Qt::Key_Escape:
        writeEditDiagnosticLog(QStringLiteral("sketch.cancel"), QStringLiteral("ok"), QStringLiteral("key=escape"),
                               -1);
        clearEditSketch();
        update();
        setExtraInfoText(polygon ? QStringLiteral("Polygon cancelled") : QStringLiteral("Polyline cancelled"));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QElapsedTimer timer;
        timer.start();
        const bool finished = finishEditSketch();
        writeEditDiagnosticLog(QStringLiteral("sketch.finish.key"),
                               finished ? QStringLiteral("ok") : QStringLiteral("failed"),
                               QStringLiteral("key=enter message=%1").arg(m_lastEditMessage), timer.elapsed());
        showSketchFinishMessage(finished);
        break;
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!m_sketchPoints.isEmpty()) {
            m_sketchPoints.removeLast();
            if (m_sketchPoints.isEmpty()) {
                m_sketchHoverValid = false;
            } else {
                m_sketchHoverPoint = m_sketchPoints.constLast();
            }
            setExtraInfoText((polygon ? QStringLiteral("Add polygon: %1 vertices")
                                      : QStringLiteral("Add polyline: %1 vertices"))
                                 .arg(m_sketchPoints.size()));
            update();
        }
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

} // namespace Vantrel::Viewer
