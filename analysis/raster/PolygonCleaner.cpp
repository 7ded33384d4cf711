#include "analysis/raster/PolygonCleaner.h"

#include "core/foundation/serialization/GisWkbReader.h"
#include "core/spatial/topology/GisTopology.h"

#include <atomic>
#include <exception>

namespace Vantrel::Analysis::Raster {

using Core::Serialization::Wkb::GisWkbReader;
using Core::Topology::GisTopology;

namespace {

std::atomic<bool> forceFallback{false};

bool useGeos()
{
    return !forceFallback.load() && OGRGeometryFactory::haveGEOS();
}

bool closedRing(const OGRLinearRing* ring)
{
    return ring && ring->getNumPoints() >= 4 && ring->get_IsClosed();
}

bool polygonPasses(const OGRPolygon& polygon)
{
    if (!closedRing(polygon.getExteriorRing()) || !(polygon.get_Area() > 0))
        return false;
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i) {
        if (!closedRing(polygon.getInteriorRing(i)))
            return false;
    }
    return true;
}

} // namespace

PolygonCleaner::PolygonCleaner(bool validate, bool repair, OGRCoordinateTransformation* transformation)
    : m_validate(validate), m_repair(repair), m_transformation(transformation)
{
}

void PolygonCleaner::setForceFallback(bool force)
{
    forceFallback = force;
}

bool PolygonCleaner::fallbackIsValid(const OGRGeometry& geometry)
{
    try {
        if (geometry.IsEmpty())
            return false;
        const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
        if (type == wkbPolygon) {
            if (!polygonPasses(*geometry.toPolygon()))
                return false;
        } else if (type == wkbMultiPolygon) {
            const OGRGeometryCollection* parts = geometry.toGeometryCollection();
            if (parts->getNumGeometries() < 1)
                return false;
            for (int i = 0; i < parts->getNumGeometries(); ++i) {
                const OGRGeometry* part = parts->getGeometryRef(i);
                if (!part || wkbFlatten(part->getGeometryType()) != wkbPolygon || !polygonPasses(*part->toPolygon()))
                    return false;
            }
        } else {
            return false;
        }
        bool ok = false;
        const QByteArray wkb = Ogr::geometryToWkb(geometry, &ok);
        return ok && GisTopology().CheckShape(*GisWkbReader::read(wkb));
    } catch (const std::exception&) {
        return false;
    }
}

Ogr::GeometryPtr PolygonCleaner::fallbackRepair(const OGRGeometry& geometry)
{
    try {
        bool ok = false;
        const QByteArray wkb = Ogr::geometryToWkb(geometry, &ok);
        if (!ok)
            return nullptr;
        const GisTopology topology;
        const auto repaired = topology.FindAndDeleteLoops(*GisWkbReader::read(wkb));
        if (!repaired || !topology.CheckShape(*repaired))
            return nullptr;
        return Ogr::geometryFromWkb(repaired->toWkb());
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool PolygonCleaner::isValid(const OGRGeometry& geometry) const
{
    return useGeos() ? geometry.IsValid() != FALSE : fallbackIsValid(geometry);
}

Ogr::GeometryPtr PolygonCleaner::repair(const OGRGeometry& geometry) const
{
    if (useGeos())
        return Ogr::GeometryPtr(geometry.MakeValid());
    return fallbackRepair(geometry);
}

Ogr::GeometryPtr PolygonCleaner::clean(const OGRGeometry* geometry, CleaningCounts& counts) const
{
    if (!geometry) {
        counts.skip(QStringLiteral("A polygon had no geometry and was skipped."));
        return nullptr;
    }
    Ogr::GeometryPtr clone(geometry->clone());
    if (m_validate && !isValid(*clone)) {
        ++counts.invalid;
        if (!m_repair) {
            counts.skip(QStringLiteral("An invalid polygon was skipped because repair is disabled."));
            return nullptr;
        }
        Ogr::GeometryPtr repaired = repair(*clone);
        if (!repaired || !isValid(*repaired)) {
            counts.skip(QStringLiteral("An invalid polygon could not be repaired and was skipped."));
            return nullptr;
        }
        clone = std::move(repaired);
        ++counts.repaired;
    }
    if (m_transformation) {
        if (clone->transform(m_transformation) != OGRERR_NONE) {
            counts.skip(QStringLiteral("A polygon could not be transformed to the target CRS and was skipped."));
            return nullptr;
        }
        ++counts.transformed;
    }
    return clone;
}

} // namespace Vantrel::Analysis::Raster
