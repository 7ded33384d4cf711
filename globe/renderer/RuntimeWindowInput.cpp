// Mouse, wheel and key input of the runtime window.

#include "globe/renderer/RuntimeWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Vantrel3D::GlobeRuntime {

namespace {

// A press zone: moves of at most this Manhattan distance are clicks.
constexpr double kClickSlop = 4.0;

double manhattan(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) + std::abs(a.y() - b.y());
}

} // namespace

RuntimeRenderer::Pick RuntimeWindow::identifyForInput(QPointF position) const
{
    // An exception leaving a Qt event handler ends the process.
    try {
        return identifyAt(position);
    } catch (const std::exception& error) {
        qWarning("Identify failed: %s", error.what());
    } catch (...) {
        qWarning("Identify failed");
    }
    return {};
}

void RuntimeWindow::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    pressPosition = position;
    lastPosition = position;
    dragMoved = false;
    const Qt::MouseButton button = event->button();
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    if (button == Qt::MiddleButton || ((button == Qt::LeftButton || button == Qt::RightButton) && control)) {
        dragMode = 3;
    } else if (button == Qt::LeftButton) {
        dragMode = 1;
    } else if (button == Qt::RightButton) {
        dragMode = 2;
    } else {
        dragMode = 0;
    }
    if (renderer != nullptr) {
        renderer->endPan();
        if (dragMode == 1) {
            renderer->beginPan(position);
        }
    }
}

void RuntimeWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (renderer == nullptr) {
        return;
    }
    const QPointF position = event->position();
    const bool wasMoved = dragMoved;
    if (manhattan(position, pressPosition) > kClickSlop) {
        dragMoved = true;
    }
    const QPointF delta = position - lastPosition;
    lastPosition = position;
    if (event->buttons() == Qt::NoButton) {
        return;
    }
    if (dragMode == 1) {
        renderer->panTo(position, delta);
    } else if (dragMode == 3 && dragMoved) {
        if (!wasMoved) {
            renderer->prepareOrbit(true);
        }
        renderer->tilt(float(delta.x()), float(delta.y()));
    } else if (dragMode == 2 && dragMoved) {
        const double h = QSizeF(size()).height();
        const double factor = std::exp(-5.0 * std::clamp(delta.y() / std::max(h, 1.0), -0.1, 0.1));
        renderer->zoomAt(float(factor), float(pressPosition.x()), float(pressPosition.y()), float(width()),
            float(height()));
    }
}

void RuntimeWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    if (renderer != nullptr) {
        renderer->endPan();
    }
    const Qt::MouseButton button = event->button();
    if (button == Qt::RightButton && dragMode == 2 && !dragMoved && manhattan(position, pressPosition) <= kClickSlop
        && onModelContextRequested) {
        const std::optional<Vec3> point = modelAt(position);
        if (point) {
            onModelContextRequested(*point, event->globalPosition().toPoint());
        }
        return;
    }
    if (dragMode != 1 || button != Qt::LeftButton) {
        return;
    }
    if (groundPickEnabled && !dragMoved && renderer != nullptr) {
        const RuntimeRenderer::GroundPick pick = renderer->groundAt(position);
        if (pick.hit && onGroundPicked) {
            onGroundPicked(pick.position);
        }
    } else if (pointPickEnabled && !dragMoved && renderer != nullptr) {
        const RuntimeRenderer::GroundPick pick = renderer->groundAt(position);
        if (pick.hit && onPointPicked) {
            onPointPicked(pick.position);
        }
    } else if (identifyEnabled && !dragMoved && onIdentified) {
        onIdentified(identifyForInput(position));
    }
}

void RuntimeWindow::wheelEvent(QWheelEvent* event)
{
    if (renderer == nullptr) {
        return;
    }
    double steps = event->pixelDelta().y() != 0 ? event->pixelDelta().y() / 100.0 : event->angleDelta().y() / 120.0;
    steps = std::clamp(steps, -4.0, 4.0);
    const float factor = float(std::pow(0.9, steps));
    if (factor == 1.0f) {
        event->ignore();
        return;
    }
    const QPointF position = event->position();
    renderer->zoomAt(factor, float(position.x()), float(position.y()), float(width()), float(height()));
    event->accept();
}

void RuntimeWindow::pressEscape()
{
    if (renderer != nullptr) {
        if (groundPickEnabled && onGroundPickCancelled) {
            onGroundPickCancelled();
            return;
        }
        if (pointPickEnabled && onPointPickCancelled) {
            onPointPickCancelled();
            return;
        }
        if (identifyEnabled && onIdentified) {
            onIdentified(RuntimeRenderer::Pick{});
            return;
        }
    }
    closeOrAskHost();
}

void RuntimeWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        pressEscape();
        return;
    }
    if (renderer == nullptr) {
        return;
    }
    switch (key) {
    case Qt::Key_A:
        renderer->toggleAtmosphere();
        break;
    case Qt::Key_D:
        renderer->toggleLogDepth();
        break;
    case Qt::Key_E:
        renderer->toggleTerrain();
        break;
    case Qt::Key_H:
        options.initialCamera = homeCamera;
        renderer->setCamera(homeCamera);
        break;
    case Qt::Key_N:
        navigate(NavigationActions::NorthUp);
        break;
    case Qt::Key_R:
        renderer->resetTilt();
        break;
    case Qt::Key_S:
        renderer->toggleSun();
        break;
    case Qt::Key_T:
        renderer->nextTileSource();
        break;
    case Qt::Key_W:
        renderer->toggleWireframe();
        break;
    case Qt::Key_Comma:
        renderer->stepSun(-0.12f);
        break;
    case Qt::Key_Period:
        renderer->stepSun(0.12f);
        break;
    case Qt::Key_Minus:
        renderer->adjustTerrain(1.0f / 1.3f);
        break;
    case Qt::Key_Equal:
        renderer->adjustTerrain(1.3f);
        break;
    case Qt::Key_BracketLeft:
        renderer->adjustAtmosphere(1.0f / 1.3f);
        break;
    case Qt::Key_BracketRight:
        renderer->adjustAtmosphere(1.3f);
        break;
    default:
        break;
    }
}

} // namespace Vantrel3D::GlobeRuntime
