#include "viewer3d/scene/CameraDrag.h"

#include <gtest/gtest.h>

using Vantrel3D::CameraDrag;

TEST(CameraDrag, Table)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        CameraDrag expected;
    } rows[] = {
        {Qt::LeftButton, none, CameraDrag::Pan},
        {Qt::RightButton, none, CameraDrag::Zoom},
        {Qt::MiddleButton, none, CameraDrag::Orbit},
        {Qt::LeftButton, Qt::ControlModifier, CameraDrag::Orbit},
        {Qt::RightButton, Qt::ControlModifier, CameraDrag::Orbit},
        {Qt::LeftButton, Qt::ShiftModifier, CameraDrag::Look},
        {Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, CameraDrag::None},
        {Qt::LeftButton | Qt::RightButton, none, CameraDrag::None},
        {Qt::MiddleButton, Qt::ControlModifier, CameraDrag::None},
        {Qt::RightButton, Qt::ShiftModifier, CameraDrag::None},
        {Qt::MiddleButton, Qt::ShiftModifier, CameraDrag::None},
        {Qt::LeftButton, Qt::AltModifier, CameraDrag::None},
        {Qt::LeftButton, Qt::KeypadModifier, CameraDrag::None},
        {Qt::LeftButton | Qt::RightButton, Qt::ControlModifier, CameraDrag::None},
        {Qt::BackButton, none, CameraDrag::None},
        {Qt::NoButton, none, CameraDrag::None},
        {Qt::NoButton, Qt::ControlModifier, CameraDrag::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "buttons " << row.buttons.toInt() << " modifiers " << row.modifiers.toInt());
        EXPECT_EQ(Vantrel3D::cameraDrag(row.buttons, row.modifiers), row.expected);
    }
}
