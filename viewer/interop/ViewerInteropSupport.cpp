#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/LiveViewers.h"
#include "core/foundation/serialization/JsonText.h"

#include <QThread>

#include "core/foundation/operations/InteropText.h"
#include "viewer/widget/GisViewer.h"

#include <QJsonDocument>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdint>
#include <stdexcept>

namespace Vantrel::Viewer::Interop {

using Core::Shapes::GisShapePoint;

namespace {

std::atomic<int> g_hostCallDepth{0};

} // namespace

HostCallScope::HostCallScope()
{
    g_hostCallDepth.fetch_add(1);
}

HostCallScope::~HostCallScope()
{
    g_hostCallDepth.fetch_sub(1);
}

int hostCallDepth()
{
    return g_hostCallDepth.load();
}

QString hostText(const wchar_t* text)
{
    return Core::Interop::textFromWide(text);
}

QString layerNameOrDefault(const wchar_t* layerName, const char* fallback)
{
    QString name;
    try {
        name = hostText(layerName).trimmed();
    } catch (const std::invalid_argument&) {
        // A name that is no Unicode text gets the default, as a blank one does.
    }
    return name.isEmpty() ? QString::fromLatin1(fallback) : name;
}

namespace {

int handOutFallback(wchar_t* buffer, int capacity, const QString& fallback) noexcept
{
    try {
        return Core::Interop::copyTextToWide(fallback, buffer, capacity);
    } catch (...) {
        if (buffer && capacity > 0)
            buffer[0] = L'\0';
        return 0;
    }
}

} // namespace

int handOutText(const QString& text, wchar_t* buffer, int capacity, const QString& fallback) noexcept
{
    try {
        return Core::Interop::copyTextToWide(text, buffer, capacity);
    } catch (...) {
    }
    return handOutFallback(buffer, capacity, fallback);
}

int handOutText(const QByteArray& text, wchar_t* buffer, int capacity, const QString& fallback) noexcept
{
    try {
        return Core::Interop::copyUtf8ToWide(text, buffer, capacity);
    } catch (...) {
    }
    return handOutFallback(buffer, capacity, fallback);
}

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(object), QJsonDocument::Compact));
}

QString compactJson(const QJsonArray& array)
{
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(array), QJsonDocument::Compact));
}

QString errorObjectJson(const QString& message)
{
    QJsonObject object;
    object.insert(QStringLiteral("error"), message);
    return compactJson(object);
}

namespace {

std::optional<QJsonDocument> jsonDocumentFromText(const QString& text)
{
    QJsonParseError error{};
    QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

} // namespace

std::optional<QJsonObject> jsonObjectFromText(const QString& text)
{
    const std::optional<QJsonDocument> document = jsonDocumentFromText(text);
    if (!document || !document->isObject())
        return std::nullopt;
    return document->object();
}

std::optional<QJsonArray> jsonArrayFromText(const QString& text)
{
    const std::optional<QJsonDocument> document = jsonDocumentFromText(text);
    if (!document || !document->isArray())
        return std::nullopt;
    return document->array();
}

std::optional<int> wholeJsonNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number
        || number < static_cast<double>(std::numeric_limits<int>::min())
        || number > static_cast<double>(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(number);
}

bool isFinitePoint(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

QList<GisShapePoint> readPointList(const double* xy, int count)
{
    QList<GisShapePoint> points;
    if (!xy || count <= 0)
        return points;
    points.reserve(count);
    for (std::int64_t i = 0; i < count; ++i)
        points.append(GisShapePoint(xy[2 * i], xy[2 * i + 1]));
    return points;
}

QList<QList<GisShapePoint>> readPartList(const double* xy, const int* counts, int partCount)
{
    QList<QList<GisShapePoint>> parts;
    if (!xy || !counts || partCount <= 0)
        return parts;
    std::int64_t offset = 0;
    for (int part = 0; part < partCount; ++part) {
        const int count = counts[part];
        if (count <= 0)
            continue;
        parts.append(readPointList(xy + 2 * offset, count));
        offset += count;
    }
    return parts;
}

GisViewer* viewerFromHandle(void* handle)
{
    // Looked up, not cast: a destroyed or foreign handle is refused. Widgets
    // belong to their thread, so a call from another one is refused too.
    GisViewer* viewer = LiveViewers::find(handle);
    if (viewer == nullptr || viewer->thread() != QThread::currentThread())
        return nullptr;
    return viewer;
}

} // namespace Vantrel::Viewer::Interop
