#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/vector/dxf/DxfGroupReader.h"
#include "formats/gdal/vector/dxf/DxfSharedValues.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Vantrel::Formats::Vector::Dxf::Detail {

// Shapes and attributes of single DXF entities, from the groups that follow
// the entity's type group. Every function returns nothing (a null pointer,
// an empty list) when a coordinate, radius or angle it needs is missing or
// not a finite number.
using DxfPoints = QList<Core::Shapes::GisShapePoint>;

constexpr int CircleSegments = 72;
constexpr int ArcSegments = 32;

// `type` is upper-cased; null for types that are not drawn.
std::unique_ptr<Core::Shapes::GisShape> buildEntityShape(const QString& type, const DxfGroupSpan& groups);

// Groups 10 and 20.
std::optional<Core::Shapes::GisShapePoint> pointFromGroups(const DxfGroupSpan& groups);
std::unique_ptr<Core::Shapes::GisShape> lineFromGroups(const DxfGroupSpan& groups);
// Every usable 10/20 pair, in order.
DxfPoints lightweightPolylinePoints(const DxfGroupSpan& groups);
std::unique_ptr<Core::Shapes::GisShape> circleFromGroups(const DxfGroupSpan& groups);
std::unique_ptr<Core::Shapes::GisShape> arcFromGroups(const DxfGroupSpan& groups);
// n + 1 points counter-clockwise from the start to the end angle (degrees);
// empty when r <= 0, n < 1 or a point would not be finite.
DxfPoints arcPoints(double cx, double cy, double r, double startDeg, double endDeg, int n);
// One ring per boundary path with a usable count (93) of at least 3.
std::unique_ptr<Core::Shapes::GisShape> hatchFromGroups(const DxfGroupSpan& groups);
// Null for fewer than 2 points; a polygon (ring closed) only when `closed`
// and at least 3 points, else a one-part polyline.
std::unique_ptr<Core::Shapes::GisShape> polylineOrPolygon(DxfPoints points, bool closed);
// Equal to about 12 significant digits, offset by 1 so that values near 0 compare sensibly.
bool samePoint(const Core::Shapes::GisShapePoint& a, const Core::Shapes::GisShapePoint& b);
// "entity", and "layer" (8), "handle" (5), "text" or "pattern" (1) when not
// empty; layer and pattern names are shared through `shared`.
void applyEntityAttributes(Core::Shapes::GisShape& shape, const QString& type, const DxfGroupSpan& groups,
                           DxfSharedValues& shared);

} // namespace Vantrel::Formats::Vector::Dxf::Detail
