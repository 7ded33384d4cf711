#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.formats_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Common::Gdal {

// Asked for a byte count before the work starts; a null lease refuses it.
using PolygonSimplificationAdmission = std::function<std::shared_ptr<void>(quint64)>;

// Coarser version of a valid 2D polygon or multi-polygon (WKB of either byte
// order) that keeps every polygon and ring: the result is little-endian WKB,
// or empty with `error` set when the input is bad or the simplification would
// drop or merge a component. Tolerance 0 returns the input bytes unchanged.
// Never throws for bad input. No shared state: calls from several threads
// run side by side.
VANTREL_FORMATS_EXPORT QByteArray simplifyPolygonTopology(const QByteArray& wkb, double tolerance, QString& error);

// The same for a polygon given as unordered rings without shell or hole
// roles. Returns closed rings grouped polygon by polygon, each shell before
// its holes, as many as were given; or an empty list with `error` set.
// `admission`, when set, is asked once for the workspace before any GDAL
// geometry exists and its lease is held until the call returns.
VANTREL_FORMATS_EXPORT QList<QList<Core::Shapes::GisShapePoint>>
simplifyPolygonRingsTopology(const QList<QList<Core::Shapes::GisShapePoint>>& rings, double tolerance,
                             QString& error, const PolygonSimplificationAdmission& admission);

VANTREL_FORMATS_EXPORT QList<QList<Core::Shapes::GisShapePoint>>
simplifyPolygonRingsTopology(const QList<QList<Core::Shapes::GisShapePoint>>& rings, double tolerance,
                             QString& error);

} // namespace Vantrel::Formats::Common::Gdal
