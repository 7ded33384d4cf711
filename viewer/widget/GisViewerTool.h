#pragma once

#include <QMetaType>

#include <cstdint>

namespace Vantrel::Viewer {

// The interaction tool. The numbers cross the C interface and the window
// shell unchanged; a number outside the list is kept as it is.
enum class GisViewerTool : std::int32_t {
    Pan = 0,
    ZoomBox = 1,
    Identify = 2,
    Select = 3,
    AddPoint = 4,
    AddPolyline = 5,
    AddPolygon = 6,
    MoveFeature = 7,
    PickPoint = 8,
    EditVertex = 9,
};

// The tools that draw a sketch of several points (a line or a polygon).
inline bool isSketchTool(GisViewerTool tool)
{
    return tool == GisViewerTool::AddPolyline || tool == GisViewerTool::AddPolygon;
}

} // namespace Vantrel::Viewer

Q_DECLARE_METATYPE(Vantrel::Viewer::GisViewerTool)
