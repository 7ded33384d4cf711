#pragma once

// Attribute fields of a globe vector layer: the names it offers, the ones a
// style needs, and loading missing ones from the layer's source session.

#include "vantrel.globe_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

// The session's field names and every field present in the rows, sorted
// case-sensitively.
VANTREL_GLOBE_EXPORT QList<QString> vectorFields(const VectorImportResult& result);

// The style's non-empty "categoryField", then its "labelField" when "labels"
// is on and the name is new.
VANTREL_GLOBE_EXPORT QList<QString> vectorStyleFields(const QJsonObject& style);

// Reads the wanted fields not loaded yet for every feature of the layer, in
// pages of 256 record ids. The rows and the loaded field list change only
// when every page was read; false with `error` otherwise. `cancel` may be null.
VANTREL_GLOBE_EXPORT bool ensureVectorAttributes(VectorImportResult& result, const QList<QString>& wanted,
    QString& error, const std::atomic<bool>* cancel);

} // namespace Vantrel3D::GlobeRuntime
