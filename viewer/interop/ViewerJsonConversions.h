#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <memory>

namespace Vantrel::Core::Shapes {
class GisShape;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Viewer::FeatureSources {
struct FeatureHitTestResult;
} // namespace Vantrel::Viewer::FeatureSources

// Conversions between the viewer's values and the JSON text of its C functions.
// Written text is compact with keys in ascending order; non-finite numbers are null.
namespace Vantrel::Viewer::Interop {

// A finite number, or null.
VANTREL_VIEWER_EXPORT QJsonValue numberValue(double value);
// Qt's variant conversion; an invalid or null variant is null.
VANTREL_VIEWER_EXPORT QJsonValue variantToJson(const QVariant& value);

VANTREL_VIEWER_EXPORT QJsonObject pointToJson(const Core::Shapes::GisShapePoint& point);
VANTREL_VIEWER_EXPORT QJsonObject extentToJson(const Core::Shapes::GisExtent& extent);
VANTREL_VIEWER_EXPORT QJsonObject hitTestResultToJson(const FeatureSources::FeatureHitTestResult& hit);
// The same hit object written straight as compact UTF-8 text, byte for byte
// what Qt's writer prints for it, and an array of them: hit lists can be long.
VANTREL_VIEWER_EXPORT void appendHitJson(QByteArray& out, const FeatureSources::FeatureHitTestResult& hit);
VANTREL_VIEWER_EXPORT QByteArray hitListJson(const QList<FeatureSources::FeatureHitTestResult>& hits);

// Booleans, every number as a double, strings; null and undefined as an
// invalid variant; arrays and objects as generic list and map variants.
VANTREL_VIEWER_EXPORT QVariant jsonValueToVariant(const QJsonValue& value);

// Blank text is an empty map and success; text that is not a JSON object is an
// empty map with the flag left clear. A null text or flag pointer is allowed.
VANTREL_VIEWER_EXPORT QHash<QString, QVariant> parseAttributesJson(const wchar_t* text, bool* ok);
VANTREL_VIEWER_EXPORT QString attributesToJson(const QHash<QString, QVariant>& attributes);

// A point, polyline or polygon from WKT; throws std::invalid_argument for any
// other keyword (and whatever the WKT reader throws for bad text).
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Shapes::GisShape> readSimpleWktShape(const QString& text);

// The value as an array of exactly expectedCount finite numbers; throws
// std::invalid_argument ("Invalid coordinate count" before
// "Coordinates must be finite numbers").
VANTREL_VIEWER_EXPORT QJsonArray checkedCoordinateArray(const QJsonValue& value, int expectedCount);

} // namespace Vantrel::Viewer::Interop
