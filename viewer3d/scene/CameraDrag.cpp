#include "viewer3d/scene/CameraDrag.h"

namespace Vantrel3D {

CameraDrag cameraDrag(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (modifiers == Qt::NoModifier) {
        if (buttons == Qt::LeftButton)
            return CameraDrag::Pan;
        if (buttons == Qt::RightButton)
            return CameraDrag::Zoom;
        if (buttons == Qt::MiddleButton)
            return CameraDrag::Orbit;
    } else if (modifiers == Qt::ControlModifier) {
        if (buttons == Qt::LeftButton || buttons == Qt::RightButton)
            return CameraDrag::Orbit;
    } else if (modifiers == Qt::ShiftModifier) {
        if (buttons == Qt::LeftButton)
            return CameraDrag::Look;
    }
    return CameraDrag::None;
}

} // namespace Vantrel3D
