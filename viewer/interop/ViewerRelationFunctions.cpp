#include "viewer/interop/InteropResults.h"
#include "viewer/interop/TopologyInputs.h"
#include "viewer/interop/VantrelViewerGeometry.h"
#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/shapes/GisExtent.h"
#include "core/spatial/topology/GisTopology.h"

#include <QJsonObject>

#include <exception>
#include <stdexcept>

using namespace Vantrel::Viewer::Interop;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Core::Topology::GisTopology;

namespace {

template <typename Shape>
int relateText(void* viewer, const std::optional<Shape>& a, const std::optional<Shape>& b, wchar_t* buffer,
               int capacity) noexcept
{
    try {
        if (viewer && a && b)
            return handOutText(GisTopology().Relate(*a, *b), buffer, capacity);
    } catch (...) {
    }
    return handOutText(QString(), buffer, capacity);
}

template <typename Shape>
bool relatePattern(void* viewer, const std::optional<Shape>& a, const std::optional<Shape>& b,
                   const wchar_t* pattern) noexcept
{
    try {
        if (viewer && a && b && pattern)
            return GisTopology().Relate(*a, *b, hostText(pattern));
    } catch (...) {
    }
    return false;
}

GisExtent extentFrom(const QJsonArray& values)
{
    return GisExtent(values.at(0).toDouble(), values.at(1).toDouble(), values.at(2).toDouble(),
                     values.at(3).toDouble());
}

bool reversed(const QJsonArray& values)
{
    return values.at(2).toDouble() < values.at(0).toDouble() || values.at(3).toDouble() < values.at(1).toDouble();
}

QString extentOperations(const wchar_t* requestJson)
{
    const QJsonObject request = jsonObjectFromText(hostText(requestJson)).value_or(QJsonObject());
    const QJsonArray a = checkedCoordinateArray(request.value(QLatin1String("a")), 4);
    const QJsonArray b = checkedCoordinateArray(request.value(QLatin1String("b")), 4);
    const QJsonArray point = checkedCoordinateArray(request.value(QLatin1String("point")), 2);
    const QJsonArray inflate = checkedCoordinateArray(request.value(QLatin1String("inflate")), 2);
    if (reversed(a) || reversed(b))
        throw std::invalid_argument("Extent bounds are reversed");
    const GisExtent first = extentFrom(a);
    const GisExtent second = extentFrom(b);
    const GisShapePoint probe(point.at(0).toDouble(), point.at(1).toDouble());
    QJsonObject answer;
    answer.insert(QStringLiteral("expanded"), extentToJsonArray(first.expand(second)));
    answer.insert(QStringLiteral("inflated"),
                  extentToJsonArray(first.inflate(inflate.at(0).toDouble(), inflate.at(1).toDouble())));
    answer.insert(QStringLiteral("center"), pointToJson(first.center()));
    answer.insert(QStringLiteral("width"), first.width());
    answer.insert(QStringLiteral("height"), first.height());
    answer.insert(QStringLiteral("intersects"), first.intersects(second));
    answer.insert(QStringLiteral("containsPoint"), first.contains(probe));
    return compactJson(answer);
}

QString relationReport(const wchar_t* leftWkt, const wchar_t* rightWkt)
{
    const std::unique_ptr<GisShape> left = readSimpleWktShape(hostText(leftWkt));
    const std::unique_ptr<GisShape> right = readSimpleWktShape(hostText(rightWkt));
    if (left->isEmpty() || right->isEmpty())
        throw std::invalid_argument("Geometry is empty");
    const GisTopology topology;
    QJsonObject report;
    report.insert(QStringLiteral("matrix"), topology.Relate(*left, *right));
    report.insert(QStringLiteral("equality"), topology.Equality(*left, *right));
    report.insert(QStringLiteral("disjoint"), topology.Disjoint(*left, *right));
    report.insert(QStringLiteral("intersect"), topology.Intersect(*left, *right));
    report.insert(QStringLiteral("touch"), topology.Touch(*left, *right));
    report.insert(QStringLiteral("cross"), topology.Cross(*left, *right));
    report.insert(QStringLiteral("within"), topology.Within(*left, *right));
    report.insert(QStringLiteral("contains"), topology.Contains(*left, *right));
    report.insert(QStringLiteral("overlap"), topology.Overlap(*left, *right));
    report.insert(QStringLiteral("leftValid"), topology.CheckShape(*left));
    report.insert(QStringLiteral("rightValid"), topology.CheckShape(*right));
    return compactJson(report);
}

// The whole answer is JSON in every case: a report, or an object holding the error.
template <typename Compute>
int reportOrError(void* viewer, wchar_t* buffer, int capacity, const char* unexpected, Compute compute) noexcept
{
    QString text;
    try {
        text = viewer ? compute() : errorObjectJson(QStringLiteral("Viewer is required"));
    } catch (const std::exception& error) {
        try {
            text = errorObjectJson(QString::fromUtf8(error.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            text = errorObjectJson(QString::fromLatin1(unexpected));
        } catch (...) {
        }
    }
    return handOutText(text, buffer, capacity, QStringLiteral("{}"));
}

} // namespace

extern "C" {

int VantrelViewer_RelatePolygonRings(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                     wchar_t* buffer, int capacity)
{
    return relateText(viewer, ringPolygon(a, aCount), ringPolygon(b, bCount), buffer, capacity);
}

bool VantrelViewer_RelatePolygonRingsPattern(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                             const wchar_t* pattern)
{
    return relatePattern(viewer, ringPolygon(a, aCount), ringPolygon(b, bCount), pattern);
}

int VantrelViewer_RelatePolylines(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                  wchar_t* buffer, int capacity)
{
    return relateText(viewer, linePolyline(a, aCount), linePolyline(b, bCount), buffer, capacity);
}

bool VantrelViewer_RelatePolylinesPattern(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                          const wchar_t* pattern)
{
    return relatePattern(viewer, linePolyline(a, aCount), linePolyline(b, bCount), pattern);
}

bool VantrelViewer_CheckPolygonRing(void* viewer, const double* ring, int count)
{
    try {
        const auto polygon = ringPolygon(ring, count);
        return viewer && polygon && GisTopology().CheckShape(*polygon);
    } catch (...) {
        return false;
    }
}

int VantrelViewer_EvaluateSpatialRelationJson(void* viewer, const wchar_t* leftWkt, const wchar_t* rightWkt,
                                              wchar_t* buffer, int capacity)
{
    return reportOrError(viewer, buffer, capacity, "Spatial relation failed",
                         [&] { return relationReport(leftWkt, rightWkt); });
}

int VantrelViewer_GetPolylineCrossingsJson(void* viewer, const double* a, int aCount, const double* b, int bCount,
                                           wchar_t* buffer, int capacity)
{
    const QString empty = QStringLiteral("[]");
    try {
        const auto first = linePolyline(a, aCount);
        const auto second = linePolyline(b, bCount);
        if (viewer && first && second)
            return handOutText(compactJson(pointArrayJson(GisTopology().GetCrossings(*first, *second))), buffer,
                               capacity, empty);
    } catch (...) {
    }
    return handOutText(empty, buffer, capacity, empty);
}

int VantrelViewer_GetLinePointToleranceInfoJson(void* viewer, const double* line, int count, double x, double y,
                                                double tolerance, wchar_t* buffer, int capacity)
{
    const QString empty = QStringLiteral("{}");
    try {
        const auto polyline = linePolyline(line, count);
        if (viewer && polyline) {
            GisTopology topology;
            topology.SetTolerance(tolerance);
            const GisShapePoint point(x, y);
            QJsonObject answer;
            answer.insert(QStringLiteral("tolerance"), topology.Tolerance());
            answer.insert(QStringLiteral("intersects"), topology.Intersect(*polyline, point));
            answer.insert(QStringLiteral("crossings"), pointArrayJson(topology.GetCrossings(*polyline, point)));
            return handOutText(compactJson(answer), buffer, capacity, empty);
        }
    } catch (...) {
    }
    return handOutText(empty, buffer, capacity, empty);
}

int VantrelViewer_GetPolygonCentroidInfoJson(void* viewer, const double* ring, int count, wchar_t* buffer,
                                             int capacity)
{
    const QString empty = QStringLiteral("{}");
    try {
        const auto polygon = ringPolygon(ring, count);
        if (viewer && polygon) {
            const GisShapePoint centroid = polygon->centroid();
            const GisShapePoint labelPoint = polygon->labelPoint();
            QJsonObject answer;
            answer.insert(QStringLiteral("centroid"), pointToJson(centroid));
            answer.insert(QStringLiteral("labelPoint"), pointToJson(labelPoint));
            answer.insert(QStringLiteral("centroidInside"), polygon->contains(centroid, 0.0));
            answer.insert(QStringLiteral("labelPointInside"), polygon->contains(labelPoint, 0.0));
            return handOutText(compactJson(answer), buffer, capacity, empty);
        }
    } catch (...) {
    }
    return handOutText(empty, buffer, capacity, empty);
}

int VantrelViewer_GetExtentOperationsJson(void* viewer, const wchar_t* requestJson, wchar_t* buffer, int capacity)
{
    return reportOrError(viewer, buffer, capacity, "Extent operation failed",
                         [&] { return extentOperations(requestJson); });
}

} // extern "C"
