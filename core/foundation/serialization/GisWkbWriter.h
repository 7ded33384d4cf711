#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.core_export.h"

#include <QByteArray>

namespace Vantrel::Core::Serialization::Wkb {

// Writes little-endian OGC well-known binary; polygon rings are closed.
class VANTREL_CORE_EXPORT GisWkbWriter {
public:
    GisWkbWriter() = delete;

    static QByteArray writePoint(const Shapes::GisShapePoint& point);
    static QByteArray writePolyline(const Shapes::GisShapePolyline& polyline);
    static QByteArray writePolygon(const Shapes::GisShapePolygon& polygon);
};

} // namespace Vantrel::Core::Serialization::Wkb
