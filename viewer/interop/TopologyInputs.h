#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "vantrel.viewer_export.h"
#include "viewer/interop/JsonNumberText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>

#include <optional>
#include <vector>

// Shapes built from the host's coordinate arrays for the topology, relation
// and codec functions, and the JSON forms of their answers.
namespace Vantrel::Viewer::Interop {

// One ring (points in the given order, not closed here) or one line; nothing
// when the array is null or holds fewer than `minimum` points.
VANTREL_VIEWER_EXPORT std::optional<Core::Shapes::GisShapePolygon> ringPolygon(const double* xy, int count,
                                                                               int minimum = 3);
VANTREL_VIEWER_EXPORT std::optional<Core::Shapes::GisShapePolyline> linePolyline(const double* xy, int count,
                                                                                 int minimum = 2);
// The parts form: one shape with a part per entry (entries of 0 or less are skipped).
VANTREL_VIEWER_EXPORT Core::Shapes::GisShapePolygon partsPolygon(const double* xy, const int* counts, int partCount);
VANTREL_VIEWER_EXPORT Core::Shapes::GisShapePolyline partsPolyline(const double* xy, const int* counts,
                                                                   int partCount);
// The list form: one shape per entry; nothing when the arrays are null, the
// list is empty or any entry holds fewer than `minimum` points.
VANTREL_VIEWER_EXPORT std::optional<std::vector<Core::Shapes::GisShapePolygon>>
ringList(const double* xy, const int* counts, int partCount, int minimum = 3);
VANTREL_VIEWER_EXPORT std::optional<std::vector<Core::Shapes::GisShapePolyline>>
lineList(const double* xy, const int* counts, int partCount, int minimum = 2);

// An array per part, each an array of point objects; parts without points are
// left out unless keepEmpty.
VANTREL_VIEWER_EXPORT QJsonArray ringListJson(const QList<QList<Core::Shapes::GisShapePoint>>& parts,
                                              bool keepEmpty = false);
VANTREL_VIEWER_EXPORT QJsonArray pointArrayJson(const QList<Core::Shapes::GisShapePoint>& points);

// The same two forms written straight to compact JSON text, byte for byte what
// Qt's writer prints for the arrays above, without building a JSON value per
// point (large geometries spend most of their time there otherwise).
// appendJsonNumber writes the numbers (JsonNumberText.h).
VANTREL_VIEWER_EXPORT void appendPointArrayJson(QByteArray& out, const QList<Core::Shapes::GisShapePoint>& points);
VANTREL_VIEWER_EXPORT void appendRingListJson(QByteArray& out, const QList<QList<Core::Shapes::GisShapePoint>>& parts,
                                              bool keepEmpty = false);

} // namespace Vantrel::Viewer::Interop
