// Keyboard, mouse and wheel input of the prototype window.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"
#include "globe/renderer/prototype/GlobeHttpWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

void GlobeHttpWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        requestClose();
        return;
    }
    // Keys outside the table are swallowed, not passed to the base class.
    if (!renderer)
        return;
    constexpr float kDown = 1.0f / 1.3f;
    switch (key) {
    case Qt::Key_T: renderer->nextTileSource(); break;
    case Qt::Key_D: renderer->toggleLogDepth(); break;
    case Qt::Key_R: renderer->resetTilt(); break;
    case Qt::Key_A: renderer->toggleAtmosphere(); break;
    case Qt::Key_BracketLeft: renderer->adjustAtmosphere(kDown); break;
    case Qt::Key_BracketRight: renderer->adjustAtmosphere(1.3f); break;
    case Qt::Key_S: renderer->toggleSun(); break;
    case Qt::Key_Comma: renderer->stepSun(-0.12f); break;
    case Qt::Key_Period: renderer->stepSun(0.12f); break;
    case Qt::Key_E: renderer->toggleTerrain(); break;
    case Qt::Key_Minus: renderer->adjustTerrain(kDown); break;
    case Qt::Key_Equal: renderer->adjustTerrain(1.3f); break;
    case Qt::Key_W: renderer->toggleWireframe(); break;
    default: break;
    }
}

void GlobeHttpWindow::mousePressEvent(QMouseEvent* event)
{
    lastMousePosition = event->position();
}

void GlobeHttpWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!renderer)
        return;
    const QPointF position = event->position();
    const QPointF delta = position - lastMousePosition;
    lastMousePosition = position;
    const Qt::MouseButtons held = event->buttons();
    if (held.testFlag(Qt::LeftButton))
        renderer->pan(float(delta.x()), float(delta.y()));
    else if (held.testFlag(Qt::RightButton))
        renderer->tilt(float(delta.x()), float(delta.y()));
}

void GlobeHttpWindow::wheelEvent(QWheelEvent* event)
{
    if (!renderer)
        return;
    const float factor = event->angleDelta().y() > 0 ? 0.62f : 1.6f;
    const QPointF position = event->position();
    renderer->zoomAt(factor, float(position.x()), float(position.y()), float(width()), float(height()));
}
