#pragma once

// Query cells over four-value boxes and key lists. The cell itself, its box
// and the covers of a box are declared in GeographicQueryGrid.h (included);
// these entry points sit above the cells' text keys. Pure functions.

#include "globe/vector/GeographicQueryGrid.h"

#include "vantrel.globe_export.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Sorted keys of the cover of a four-value box (at most 100 cells).
VANTREL_GLOBE_EXPORT QList<QString> queryCellKeys(const QJsonArray& bounds);

// At most 100 base cells under a close-up footprint; empty when refused.
VANTREL_GLOBE_EXPORT std::vector<GeographicQueryCell> baseQueryCells(const QJsonArray& bounds);

// refineQueryCells over key lists (limit 100); keys are replaced, sorted,
// only when something was split. Unusable keys give false.
VANTREL_GLOBE_EXPORT bool refineCellKeys(QStringList& keys, const QStringList& previousKeys);

} // namespace Vantrel3D::GlobeRuntime
