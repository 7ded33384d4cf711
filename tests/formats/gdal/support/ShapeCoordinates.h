#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <QList>
#include <QString>

namespace Vantrel::Formats::Tests {

// x, y of every vertex in stored order (rings and parts one after another).
QList<double> coordinatesOf(const Core::Shapes::GisShape& shape);

// Every number in a WKT text, in order.
QList<double> numbersIn(const QString& wkt);

} // namespace Vantrel::Formats::Tests
