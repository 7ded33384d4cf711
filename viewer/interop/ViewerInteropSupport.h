#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// The frame shared by the viewer's C functions: the depth of calls into the host, text and coordinate readers, answer writers.
namespace Vantrel::Viewer::Interop {

// Raised around every call into a host callback, so that a host which
// destroys its viewer from inside a callback gets a deferred deletion.
class VANTREL_VIEWER_EXPORT HostCallScope {
public:
    HostCallScope();
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;
};
VANTREL_VIEWER_EXPORT int hostCallDepth();

// Host text; throws std::invalid_argument for units that are no Unicode scalar.
VANTREL_VIEWER_EXPORT QString hostText(const wchar_t* text);

// A layer name from the host, trimmed; blank, null or malformed text gives `fallback`.
VANTREL_VIEWER_EXPORT QString layerNameOrDefault(const wchar_t* layerName, const char* fallback);

// The caller-buffer rule; a text too long for an int length hands out
// `fallback` instead. Never throws.
VANTREL_VIEWER_EXPORT int handOutText(const QString& text, wchar_t* buffer, int capacity,
                                      const QString& fallback = QString()) noexcept;
// The same for UTF-8 text.
VANTREL_VIEWER_EXPORT int handOutText(const QByteArray& text, wchar_t* buffer, int capacity,
                                      const QString& fallback = QString()) noexcept;
VANTREL_VIEWER_EXPORT QString compactJson(const QJsonObject& object);
VANTREL_VIEWER_EXPORT QString compactJson(const QJsonArray& array);
// {"error": message}, the error answer of the JSON report functions.
VANTREL_VIEWER_EXPORT QString errorObjectJson(const QString& message);
// JSON text read as UTF-8, as given (a caller that allows surrounding blanks
// trims first); nothing on a parse error or a document of the other kind.
VANTREL_VIEWER_EXPORT std::optional<QJsonObject> jsonObjectFromText(const QString& text);
VANTREL_VIEWER_EXPORT std::optional<QJsonArray> jsonArrayFromText(const QString& text);
// A JSON number without a fractional part inside the int range; else nothing.
VANTREL_VIEWER_EXPORT std::optional<int> wholeJsonNumber(const QJsonValue& value);

// Whether a point can be drawn: both coordinates finite.
VANTREL_VIEWER_EXPORT bool isFinitePoint(double x, double y);
// Interleaved x, y pairs. A null array or a count of 0 or less gives no points.
VANTREL_VIEWER_EXPORT QList<Core::Shapes::GisShapePoint> readPointList(const double* xy, int count);
// Parts one after another in `xy`; a count of 0 or less skips its entry and
// consumes nothing. Offsets are 64-bit, so large inputs cannot wrap.
VANTREL_VIEWER_EXPORT QList<QList<Core::Shapes::GisShapePoint>> readPartList(const double* xy, const int* counts,
                                                                             int partCount);

VANTREL_VIEWER_EXPORT GisViewer* viewerFromHandle(void* handle);

} // namespace Vantrel::Viewer::Interop
