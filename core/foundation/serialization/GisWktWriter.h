#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Serialization::Wkt {

// Writes shapes as well-known text with fixed-notation numbers
// (GisNumberFormat); polygon rings are closed on output.
class VANTREL_CORE_EXPORT GisWktWriter {
public:
    GisWktWriter() = delete;

    static QString writePoint(const Shapes::GisShapePoint& point);
    static QString writePolyline(const Shapes::GisShapePolyline& polyline);
    static QString writePolygon(const Shapes::GisShapePolygon& polygon);
};

} // namespace Vantrel::Core::Serialization::Wkt
