#include "formats/gdal/simplify/PolygonTopologySimplification.h"

#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/simplify/PolygonRingStructure.h"

#include <ogr_api.h>
#include <ogr_geometry.h>

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

using Core::Shapes::GisShapePoint;
using Ring = QList<GisShapePoint>;

struct OgrGeometryHandleDestroyer {
    void operator()(OGRGeometryH geometry) const
    {
        if (geometry != nullptr)
            OGR_G_DestroyGeometry(geometry);
    }
};
using OgrGeometryHandle = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, OgrGeometryHandleDestroyer>;

constexpr quint64 WorkspaceBase = 4096;
constexpr quint64 WorkspacePerRing = 512;
constexpr quint64 WorkspacePerPoint = 1024;
constexpr quint64 MaximumWorkspace = std::numeric_limits<quint64>::max();

OgrGeometryHandle geometryFromWkb(const QByteArray& wkb)
{
    OGRGeometryH geometry = nullptr;
    if (OGR_G_CreateFromWkbEx(wkb.constData(), nullptr, &geometry, static_cast<size_t>(wkb.size())) != OGRERR_NONE) {
        OgrGeometryHandle discarded(geometry);
        return nullptr;
    }
    return OgrGeometryHandle(geometry);
}

// Little-endian WKB; empty when GDAL cannot write it.
QByteArray wkbOf(OGRGeometryH geometry)
{
    const size_t size = OGR_G_WkbSizeEx(geometry);
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<qsizetype>::max()))
        return {};
    QByteArray buffer(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (OGR_G_ExportToWkb(geometry, wkbNDR, reinterpret_cast<unsigned char*>(buffer.data())) != OGRERR_NONE)
        return {};
    return buffer;
}

// The checks before any GDAL work: a usable tolerance and rings, and the
// bytes the call may need. False with `error` set otherwise.
bool estimateWorkspace(const QList<Ring>& rings, double tolerance, quint64& estimate, QString& error)
{
    if (rings.isEmpty()) {
        error = QStringLiteral("No polygon rings.");
        return false;
    }
    if (!std::isfinite(tolerance) || tolerance < 0.0) {
        error = QStringLiteral("Invalid polygon tolerance.");
        return false;
    }
    const QString overflow = QStringLiteral("Polygon LOD workspace capacity overflow.");
    if (static_cast<quint64>(rings.size()) > (MaximumWorkspace - WorkspaceBase) / WorkspacePerRing) {
        error = overflow;
        return false;
    }
    estimate = WorkspaceBase + WorkspacePerRing * static_cast<quint64>(rings.size());
    for (const Ring& ring : rings) {
        if (ring.size() < 3) {
            error = QStringLiteral("Polygon ring has fewer than three points.");
            return false;
        }
        const quint64 points = static_cast<quint64>(ring.size());
        if (points > (MaximumWorkspace - estimate) / WorkspacePerPoint) {
            error = overflow;
            return false;
        }
        for (const GisShapePoint& point : ring) {
            if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
                error = QStringLiteral("Nonfinite polygon coordinate.");
                return false;
            }
        }
        estimate += WorkspacePerPoint * points;
    }
    return true;
}

// One single-ring polygon per input ring, organised into shells and holes;
// null when GDAL cannot make a valid polygon or multi-polygon of them.
OgrGeometryPtr organizeRings(const QList<Ring>& rings)
{
    // GDAL counts rings and points in int; one more point closes a ring.
    if (rings.size() > std::numeric_limits<int>::max())
        return nullptr;
    std::vector<OgrGeometryPtr> owned;
    owned.reserve(static_cast<size_t>(rings.size()));
    for (const Ring& points : rings) {
        if (points.size() >= std::numeric_limits<int>::max())
            return nullptr;
        auto ring = std::make_unique<OGRLinearRing>();
        ring->setNumPoints(static_cast<int>(points.size()), FALSE);
        for (qsizetype k = 0; k < points.size(); ++k)
            ring->setPoint(static_cast<int>(k), points.at(k).x(), points.at(k).y());
        ring->closeRings();
        auto polygon = std::make_unique<OGRPolygon>();
        polygon->addRingDirectly(ring.release());
        owned.emplace_back(polygon.release());
    }
    std::vector<OGRGeometry*> polygons;
    polygons.reserve(owned.size());
    for (OgrGeometryPtr& polygon : owned)
        polygons.push_back(polygon.release());

    const char* options[] = {"METHOD=DEFAULT", nullptr};
    int isValidGeometry = FALSE;
    OgrGeometryPtr organised(OGRGeometryFactory::organizePolygons(
        polygons.data(), static_cast<int>(polygons.size()), &isValidGeometry, options));
    if (!organised || !organised->IsValid())
        return nullptr;
    return organised;
}

} // namespace

QByteArray simplifyPolygonTopology(const QByteArray& wkb, double tolerance, QString& error)
{
    error.clear();
    if (!std::isfinite(tolerance) || tolerance < 0.0 || wkb.isEmpty()) {
        error = QStringLiteral("Polygon LOD requires nonempty WKB and a finite nonnegative tolerance.");
        return {};
    }
    const OgrGeometryHandle geometry = geometryFromWkb(wkb);
    if (!geometry) {
        error = QStringLiteral("Invalid polygon WKB.");
        return {};
    }
    const OGRwkbGeometryType type = OGR_G_GetGeometryType(geometry.get());
    if ((type != wkbPolygon && type != wkbMultiPolygon) || OGR_G_IsEmpty(geometry.get())
        || !OGR_G_IsValid(geometry.get())) {
        error = QStringLiteral("Polygon LOD requires a valid nonempty 2D polygon or multipolygon.");
        return {};
    }
    // Not re-encoded, so the caller's byte order stays.
    if (tolerance == 0.0)
        return wkb;

    const OgrGeometryHandle simplified(OGR_G_SimplifyPreserveTopology(geometry.get(), tolerance));
    if (!simplified || OGR_G_IsEmpty(simplified.get()) || !OGR_G_IsValid(simplified.get())
        || !haveSameGeometryStructure(geometry.get(), simplified.get())) {
        error = QStringLiteral("Topology-preserving polygon LOD unavailable or changed component/ring structure.");
        return {};
    }
    QByteArray result = wkbOf(simplified.get());
    if (result.isEmpty())
        error = QStringLiteral("Could not serialize polygon LOD.");
    return result;
}

QList<Ring> simplifyPolygonRingsTopology(const QList<Ring>& rings, double tolerance, QString& error,
                                         const PolygonSimplificationAdmission& admission)
{
    error.clear();
    quint64 estimate = 0;
    if (!estimateWorkspace(rings, tolerance, estimate, error))
        return {};

    // Declared first so that it is released after every geometry below.
    std::shared_ptr<void> lease;
    if (admission) {
        lease = admission(estimate);
        if (!lease) {
            error = QStringLiteral("Polygon LOD workspace admission denied.");
            return {};
        }
    }

    QByteArray organisedWkb;
    {
        const OgrGeometryPtr organised = organizeRings(rings);
        if (!organised) {
            error = QStringLiteral("Cannot organize polygon rings.");
            return {};
        }
        organisedWkb = wkbOf(OGRGeometry::ToHandle(organised.get()));
        if (organisedWkb.isEmpty()) {
            error = QStringLiteral("Cannot serialize organized rings.");
            return {};
        }
    }

    const QByteArray simplifiedWkb = simplifyPolygonTopology(organisedWkb, tolerance, error);
    if (simplifiedWkb.isEmpty())
        return {};
    const OgrGeometryHandle simplified = geometryFromWkb(simplifiedWkb);
    if (!simplified) {
        error = QStringLiteral("Cannot decode reduced rings.");
        return {};
    }
    QList<Ring> result = collectPolygonRings(simplified.get());
    if (result.size() != rings.size()) {
        error = QStringLiteral("Polygon ring count changed.");
        return {};
    }
    return result;
}

QList<Ring> simplifyPolygonRingsTopology(const QList<Ring>& rings, double tolerance, QString& error)
{
    return simplifyPolygonRingsTopology(rings, tolerance, error, PolygonSimplificationAdmission());
}

} // namespace Vantrel::Formats::Common::Gdal
