#include "viewer/interop/TopologyInputs.h"
#include "viewer/interop/VantrelViewerGeometry.h"
#include "viewer/interop/ViewerCalls.h"
#include "viewer/interop/ViewerInteropSupport.h"

#include "core/foundation/serialization/GisGeoJsonReader.h"
#include "core/foundation/serialization/GisGeoJsonWriter.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/serialization/GisWkbWriter.h"
#include "core/foundation/serialization/GisWktReader.h"
#include "core/foundation/serialization/GisWktWriter.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/widget/GisViewer.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

using namespace Vantrel::Viewer;
using namespace Vantrel::Viewer::Interop;
using namespace Vantrel::Core::Serialization;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;

namespace {

const QString emptyObject = QStringLiteral("{}");
const QString emptyList = QStringLiteral("[]");

std::optional<QByteArray> wkbInput(const unsigned char* bytes, int length)
{
    if (!bytes || length <= 0)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes), length);
}

QString textOf(const QByteArray& utf8)
{
    return QString::fromLatin1(utf8);
}

// "{}" for nothing, an empty shape or a class other than point, line or polygon.
QString geometryJson(const GisShape* shape)
{
    if (!shape || shape->isEmpty())
        return emptyObject;
    QByteArray out("{\"parts\":");
    const char* shapeClass = nullptr;
    if (const auto* point = dynamic_cast<const GisShapePoint*>(shape)) {
        appendRingListJson(out, {{*point}});
        shapeClass = "Point";
    } else if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape)) {
        appendRingListJson(out, line->parts(), true);
        shapeClass = "Polyline";
    } else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape)) {
        appendRingListJson(out, polygon->parts(), true);
        shapeClass = "Polygon";
    } else {
        return emptyObject;
    }
    out += ",\"shapeClass\":\"";
    out += shapeClass;
    out += "\"}";
    return textOf(out);
}

QString lineJson(const GisShapePolyline& line)
{
    QList<GisShapePoint> points;
    for (const auto& part : line.parts())
        points.append(part);
    QByteArray out;
    appendPointArrayJson(out, points);
    return textOf(out);
}

QString polygonJson(const GisShapePolygon& polygon)
{
    QByteArray out;
    appendRingListJson(out, polygon.parts(), true);
    return textOf(out);
}

// Runs a reader and hands out its text, or `empty` for a null handle, a
// missing input or any error.
template <typename Compute>
int readAnswer(void* viewer, wchar_t* buffer, int capacity, const QString& empty, Compute compute) noexcept
{
    return handOutBuiltText(empty, buffer, capacity,
                            [&]() -> std::optional<QString> { return viewer ? compute() : std::nullopt; });
}

bool writePointOut(const GisShapePoint& point, double* x, double* y)
{
    if (point.isEmpty() || std::isnan(point.x()) || std::isnan(point.y()))
        return false;
    *x = point.x();
    *y = point.y();
    return true;
}

template <typename Compute>
bool readPoint(void* viewer, double* x, double* y, Compute compute) noexcept
{
    if (!viewer || !x || !y)
        return false;
    try {
        const std::optional<GisShapePoint> point = compute();
        return point && writePointOut(*point, x, y);
    } catch (...) {
        return false;
    }
}

// Text writers: the empty text (0) for any failure.
template <typename Compute>
int writeText(void* viewer, wchar_t* buffer, int capacity, Compute compute) noexcept
{
    try {
        if (viewer) {
            if (const std::optional<QString> text = compute())
                return handOutText(*text, buffer, capacity);
        }
    } catch (...) {
    }
    return handOutText(QString(), buffer, capacity);
}

// Byte writers: the full size, with min(capacity, size) bytes copied; 0 for
// any failure, including an encoding whose size does not fit an int.
template <typename Compute>
int writeBytes(void* viewer, unsigned char* bytes, int capacity, Compute compute) noexcept
{
    try {
        if (!viewer)
            return 0;
        const std::optional<QByteArray> data = compute();
        if (!data || data->isEmpty() || data->size() > INT_MAX)
            return 0;
        const int size = static_cast<int>(data->size());
        if (bytes && capacity > 0)
            std::memcpy(bytes, data->constData(), static_cast<std::size_t>(std::min(capacity, size)));
        return size;
    } catch (...) {
        return 0;
    }
}

std::optional<GisShapePoint> finitePoint(double x, double y)
{
    // The writers of all three encodings refuse an empty (NaN) point; infinity
    // has no encoding in WKT or GeoJSON either.
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return GisShapePoint(x, y);
}

std::optional<GisShapePolygon> writablePolygon(const double* xy, const int* counts, int ringCount)
{
    if (!xy || !counts || ringCount < 1)
        return std::nullopt;
    GisShapePolygon polygon = partsPolygon(xy, counts, ringCount);
    if (polygon.parts().isEmpty())
        return std::nullopt;
    return polygon;
}

// The most recently added shape that still exists in a vector layer.
const GisShape* lastShape(void* handle, int layerIndex)
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return nullptr;
    auto* layer = dynamic_cast<Vantrel::Core::Layers::GisLayerVector*>(viewer->mapLayerAt(layerIndex));
    if (!layer)
        return nullptr;
    const QList<GisShape*> items = layer->items();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

} // namespace

extern "C" {

bool VantrelViewer_ReadGeoJsonPoint(void* viewer, const wchar_t* text, double* x, double* y)
{
    return readPoint(viewer, x, y, [&]() -> std::optional<GisShapePoint> {
        if (!text)
            return std::nullopt;
        const auto shape = GeoJson::GisGeoJsonReader::read(hostText(text));
        const auto* point = dynamic_cast<const GisShapePoint*>(shape.get());
        return point ? std::optional<GisShapePoint>(*point) : std::nullopt;
    });
}

bool VantrelViewer_ReadWktPoint(void* viewer, const wchar_t* text, double* x, double* y)
{
    return readPoint(viewer, x, y, [&]() -> std::optional<GisShapePoint> {
        if (!text)
            return std::nullopt;
        return Wkt::GisWktReader::readPoint(hostText(text));
    });
}

bool VantrelViewer_ReadWkbPoint(void* viewer, const unsigned char* bytes, int length, double* x, double* y)
{
    return readPoint(viewer, x, y, [&]() -> std::optional<GisShapePoint> {
        const auto data = wkbInput(bytes, length);
        if (!data)
            return std::nullopt;
        return Wkb::GisWkbReader::readPoint(*data);
    });
}

int VantrelViewer_ReadGeoJsonGeometryJson(void* viewer, const wchar_t* text, wchar_t* buffer, int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyObject, [&]() -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        return geometryJson(GeoJson::GisGeoJsonReader::read(hostText(text)).get());
    });
}

int VantrelViewer_ReadWkbGeometryJson(void* viewer, const unsigned char* bytes, int length, wchar_t* buffer,
                                      int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyObject, [&]() -> std::optional<QString> {
        const auto data = wkbInput(bytes, length);
        if (!data)
            return std::nullopt;
        return geometryJson(Wkb::GisWkbReader::read(*data).get());
    });
}

int VantrelViewer_ReadGeoJsonLineStringJson(void* viewer, const wchar_t* text, wchar_t* buffer, int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyList, [&]() -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        const auto shape = GeoJson::GisGeoJsonReader::read(hostText(text));
        const auto* line = dynamic_cast<const GisShapePolyline*>(shape.get());
        if (!line || line->isEmpty())
            return std::nullopt;
        return lineJson(*line);
    });
}

int VantrelViewer_ReadWktLineStringJson(void* viewer, const wchar_t* text, wchar_t* buffer, int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyList, [&]() -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        return lineJson(Wkt::GisWktReader::readLineString(hostText(text)));
    });
}

int VantrelViewer_ReadWkbLineStringJson(void* viewer, const unsigned char* bytes, int length, wchar_t* buffer,
                                        int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyList, [&]() -> std::optional<QString> {
        const auto data = wkbInput(bytes, length);
        if (!data)
            return std::nullopt;
        return lineJson(Wkb::GisWkbReader::readLineString(*data));
    });
}

int VantrelViewer_ReadGeoJsonPolygonJson(void* viewer, const wchar_t* text, wchar_t* buffer, int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyList, [&]() -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        const auto shape = GeoJson::GisGeoJsonReader::read(hostText(text));
        const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape.get());
        if (!polygon || polygon->isEmpty())
            return std::nullopt;
        return polygonJson(*polygon);
    });
}

int VantrelViewer_ReadWktPolygonJson(void* viewer, const wchar_t* text, bool multi, wchar_t* buffer, int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyList, [&]() -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        const QString wkt = hostText(text);
        return polygonJson(multi ? Wkt::GisWktReader::readMultiPolygon(wkt) : Wkt::GisWktReader::readPolygon(wkt));
    });
}

int VantrelViewer_ReadWkbPolygonJson(void* viewer, const unsigned char* bytes, int length, bool multi,
                                     wchar_t* buffer, int capacity)
{
    return readAnswer(viewer, buffer, capacity, emptyList, [&]() -> std::optional<QString> {
        const auto data = wkbInput(bytes, length);
        if (!data)
            return std::nullopt;
        return polygonJson(multi ? Wkb::GisWkbReader::readMultiPolygon(*data)
                                 : Wkb::GisWkbReader::readPolygon(*data));
    });
}

int VantrelViewer_WriteGeoJsonPoint(void* viewer, double x, double y, wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const auto point = finitePoint(x, y);
        return point ? std::optional<QString>(GeoJson::GisGeoJsonWriter::writePointString(*point)) : std::nullopt;
    });
}

int VantrelViewer_WriteWktPoint(void* viewer, double x, double y, wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const auto point = finitePoint(x, y);
        return point ? std::optional<QString>(Wkt::GisWktWriter::writePoint(*point)) : std::nullopt;
    });
}

int VantrelViewer_WriteWkbPoint(void* viewer, double x, double y, unsigned char* bytes, int capacity)
{
    return writeBytes(viewer, bytes, capacity, [&]() -> std::optional<QByteArray> {
        const auto point = finitePoint(x, y);
        return point ? std::optional<QByteArray>(Wkb::GisWkbWriter::writePoint(*point)) : std::nullopt;
    });
}

int VantrelViewer_WriteGeoJsonLineString(void* viewer, const double* xy, int count, wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const auto line = linePolyline(xy, count);
        return line ? std::optional<QString>(GeoJson::GisGeoJsonWriter::writePolylineString(*line)) : std::nullopt;
    });
}

int VantrelViewer_WriteWktLineString(void* viewer, const double* xy, int count, wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const auto line = linePolyline(xy, count);
        return line ? std::optional<QString>(Wkt::GisWktWriter::writePolyline(*line)) : std::nullopt;
    });
}

int VantrelViewer_WriteWkbLineString(void* viewer, const double* xy, int count, unsigned char* bytes, int capacity)
{
    return writeBytes(viewer, bytes, capacity, [&]() -> std::optional<QByteArray> {
        const auto line = linePolyline(xy, count);
        return line ? std::optional<QByteArray>(Wkb::GisWkbWriter::writePolyline(*line)) : std::nullopt;
    });
}

int VantrelViewer_WriteGeoJsonPolygon(void* viewer, const double* xy, const int* counts, int ringCount,
                                      wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const auto polygon = writablePolygon(xy, counts, ringCount);
        return polygon ? std::optional<QString>(GeoJson::GisGeoJsonWriter::writePolygonString(*polygon))
                       : std::nullopt;
    });
}

int VantrelViewer_WriteWktPolygon(void* viewer, const double* xy, const int* counts, int ringCount, wchar_t* buffer,
                                  int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const auto polygon = writablePolygon(xy, counts, ringCount);
        return polygon ? std::optional<QString>(Wkt::GisWktWriter::writePolygon(*polygon)) : std::nullopt;
    });
}

int VantrelViewer_WriteWkbPolygon(void* viewer, const double* xy, const int* counts, int ringCount,
                                  unsigned char* bytes, int capacity)
{
    return writeBytes(viewer, bytes, capacity, [&]() -> std::optional<QByteArray> {
        const auto polygon = writablePolygon(xy, counts, ringCount);
        return polygon ? std::optional<QByteArray>(Wkb::GisWkbWriter::writePolygon(*polygon)) : std::nullopt;
    });
}

int VantrelViewer_WriteLayerLastShapeGeoJson(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const GisShape* shape = lastShape(viewer, layerIndex);
        if (const auto* point = dynamic_cast<const GisShapePoint*>(shape))
            return GeoJson::GisGeoJsonWriter::writePointString(*point);
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape))
            return GeoJson::GisGeoJsonWriter::writePolylineString(*line);
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape))
            return GeoJson::GisGeoJsonWriter::writePolygonString(*polygon);
        return std::nullopt;
    });
}

int VantrelViewer_WriteLayerLastShapeWkt(void* viewer, int layerIndex, wchar_t* buffer, int capacity)
{
    return writeText(viewer, buffer, capacity, [&]() -> std::optional<QString> {
        const GisShape* shape = lastShape(viewer, layerIndex);
        if (const auto* point = dynamic_cast<const GisShapePoint*>(shape))
            return Wkt::GisWktWriter::writePoint(*point);
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape))
            return Wkt::GisWktWriter::writePolyline(*line);
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape))
            return Wkt::GisWktWriter::writePolygon(*polygon);
        return std::nullopt;
    });
}

int VantrelViewer_WriteLayerLastShapeWkb(void* viewer, int layerIndex, unsigned char* bytes, int capacity)
{
    return writeBytes(viewer, bytes, capacity, [&]() -> std::optional<QByteArray> {
        const GisShape* shape = lastShape(viewer, layerIndex);
        if (const auto* point = dynamic_cast<const GisShapePoint*>(shape))
            return Wkb::GisWkbWriter::writePoint(*point);
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(shape))
            return Wkb::GisWkbWriter::writePolyline(*line);
        if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(shape))
            return Wkb::GisWkbWriter::writePolygon(*polygon);
        return std::nullopt;
    });
}

} // extern "C"
