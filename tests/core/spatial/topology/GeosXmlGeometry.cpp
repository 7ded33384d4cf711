#include "GeosXmlGeometry.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace TopologyTest {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Ring = QList<GisShapePoint>;

namespace {

void keepMessage(const char* message, void* userdata)
{
    *static_cast<QString*>(userdata) = QString::fromUtf8(message);
}

void dropMessage(const char*, void*) {}

Ring pointsOf(GEOSContextHandle_t context, const GEOSGeometry* line)
{
    Ring ring;
    const GEOSCoordSequence* sequence = GEOSGeom_getCoordSeq_r(context, line);
    unsigned size = 0;
    if (!sequence || !GEOSCoordSeq_getSize_r(context, sequence, &size))
        return ring;
    ring.reserve(size);
    for (unsigned i = 0; i < size; ++i) {
        double x = 0.0;
        double y = 0.0;
        GEOSCoordSeq_getXY_r(context, sequence, i, &x, &y);
        ring.append(GisShapePoint(x, y));
    }
    return ring;
}

GEOSCoordSequence* sequenceOf(GEOSContextHandle_t context, const Ring& points)
{
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, static_cast<unsigned>(points.size()), 2);
    for (qsizetype i = 0; i < points.size(); ++i)
        GEOSCoordSeq_setXY_r(context, sequence, static_cast<unsigned>(i), points[i].x(), points[i].y());
    return sequence;
}

struct Box {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool covers(const Box& o) const { return xMin <= o.xMin && yMin <= o.yMin && xMax >= o.xMax && yMax >= o.yMax; }
};

} // namespace

GeosXmlGeometry::GeosXmlGeometry()
    : m_context(GEOS_init_r())
{
    GEOSContext_setErrorMessageHandler_r(m_context, keepMessage, &m_error);
    GEOSContext_setNoticeMessageHandler_r(m_context, dropMessage, nullptr);
}

GeosXmlGeometry::~GeosXmlGeometry()
{
    GEOS_finish_r(m_context);
}

QString GeosXmlGeometry::takeError()
{
    QString error;
    std::swap(error, m_error);
    return error;
}

GeosPtr GeosXmlGeometry::read(const QString& text) const
{
    const QByteArray bytes = text.simplified().toLatin1();
    if (bytes.isEmpty())
        return own(nullptr);
    GEOSWKTReader* reader = GEOSWKTReader_create_r(m_context);
    GEOSGeometry* geometry = GEOSWKTReader_read_r(m_context, reader, bytes.constData());
    GEOSWKTReader_destroy_r(m_context, reader);
    if (!geometry) {
        GEOSWKBReader* wkb = GEOSWKBReader_create_r(m_context);
        geometry = GEOSWKBReader_readHEX_r(m_context, wkb, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                           static_cast<size_t>(bytes.size()));
        GEOSWKBReader_destroy_r(m_context, wkb);
    }
    return own(geometry);
}

QString GeosXmlGeometry::wkt(const GEOSGeometry* geometry, int maxCharacters) const
{
    if (!geometry)
        return QStringLiteral("(none)");
    GEOSWKTWriter* writer = GEOSWKTWriter_create_r(m_context);
    GEOSWKTWriter_setTrim_r(m_context, writer, 1);
    GEOSWKTWriter_setRoundingPrecision_r(m_context, writer, 12);
    char* text = GEOSWKTWriter_write_r(m_context, writer, geometry);
    QString result = QString::fromLatin1(text);
    GEOSFree_r(m_context, text);
    GEOSWKTWriter_destroy_r(m_context, writer);
    if (result.size() > maxCharacters)
        result = result.left(maxCharacters) + QStringLiteral("...");
    return result;
}

std::unique_ptr<GisShape> GeosXmlGeometry::toShape(const GEOSGeometry* geometry, QString& why) const
{
    const int type = GEOSGeomTypeId_r(m_context, geometry);
    const int count = GEOSGetNumGeometries_r(m_context, geometry);
    const auto member = [&](int i) { return count > 1 || type >= GEOS_MULTIPOINT ? GEOSGetGeometryN_r(m_context, geometry, i) : geometry; };
    switch (type) {
    case GEOS_POINT:
    case GEOS_MULTIPOINT: {
        if (type == GEOS_MULTIPOINT && count > 1) {
            why = QStringLiteral("several points");
            return nullptr;
        }
        if (GEOSisEmpty_r(m_context, geometry))
            return std::make_unique<GisShapePoint>();
        double x = 0.0;
        double y = 0.0;
        GEOSGeomGetX_r(m_context, member(0), &x);
        GEOSGeomGetY_r(m_context, member(0), &y);
        return std::make_unique<GisShapePoint>(x, y);
    }
    case GEOS_LINESTRING:
    case GEOS_LINEARRING:
    case GEOS_MULTILINESTRING: {
        auto line = std::make_unique<GisShapePolyline>();
        for (int i = 0; i < count; ++i) {
            if (!GEOSisEmpty_r(m_context, member(i)))
                line->parts().append(pointsOf(m_context, member(i)));
        }
        return line;
    }
    case GEOS_POLYGON:
    case GEOS_MULTIPOLYGON: {
        auto polygon = std::make_unique<GisShapePolygon>();
        for (int i = 0; i < count; ++i) {
            const GEOSGeometry* part = member(i);
            if (GEOSisEmpty_r(m_context, part))
                continue;
            polygon->parts().append(pointsOf(m_context, GEOSGetExteriorRing_r(m_context, part)));
            for (int h = 0; h < GEOSGetNumInteriorRings_r(m_context, part); ++h)
                polygon->parts().append(pointsOf(m_context, GEOSGetInteriorRingN_r(m_context, part, h)));
        }
        return polygon;
    }
    default:
        why = QStringLiteral("collection");
        return nullptr;
    }
}

GeosPtr GeosXmlGeometry::ringFace(const Ring& ring, bool repair) const
{
    Ring closed;
    for (const GisShapePoint& p : ring) {
        if (closed.isEmpty() || closed.last().x() != p.x() || closed.last().y() != p.y())
            closed.append(p);
    }
    if (closed.size() > 1 && closed.first().x() == closed.last().x() && closed.first().y() == closed.last().y())
        closed.removeLast();
    if (closed.size() < 3)
        return own(nullptr);
    closed.append(closed.first());
    GEOSGeometry* shell = GEOSGeom_createLinearRing_r(m_context, sequenceOf(m_context, closed));
    GeosPtr face = own(shell ? GEOSGeom_createPolygon_r(m_context, shell, nullptr, 0) : nullptr);
    if (!face || !repair)
        return face;
    if (GEOSisValid_r(m_context, face.get()) != 1) {
        // A ring that crosses itself encloses what GEOS's repair keeps of it.
        GeosPtr valid = own(GEOSMakeValid_r(m_context, face.get()));
        face = valid ? partOfDimension(valid.get(), 2) : own(nullptr);
    }
    if (!face || area(face.get()) <= 0.0)
        return own(nullptr);
    return face;
}

GeosPtr GeosXmlGeometry::polygonRegion(const QList<Ring>& rings) const
{
    // Rings that make valid polygons as they are need no repair and no
    // union: one validity check decides.
    GeosPtr direct = polygonRegion(rings, false);
    if (direct && GEOSisValid_r(m_context, direct.get()) == 1)
        return direct;
    return polygonRegion(rings, true);
}

GeosPtr GeosXmlGeometry::polygonRegion(const QList<Ring>& rings, bool repair) const
{
    const size_t n = static_cast<size_t>(rings.size());
    std::vector<GeosPtr> faces;
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) {
        faces.push_back(ringFace(rings[qsizetype(i)], repair));
        if (faces[i]) {
            GEOSGeom_getXMin_r(m_context, faces[i].get(), &boxes[i].xMin);
            GEOSGeom_getYMin_r(m_context, faces[i].get(), &boxes[i].yMin);
            GEOSGeom_getXMax_r(m_context, faces[i].get(), &boxes[i].xMax);
            GEOSGeom_getYMax_r(m_context, faces[i].get(), &boxes[i].yMax);
        }
    }
    // containers[i]: the rings that ring i lies in; a repeated ring lies in
    // none of its copies.
    std::vector<std::vector<size_t>> containers(n);
    std::vector<std::vector<size_t>> twins(n);
    for (size_t j = 0; j < n; ++j) {
        if (!faces[j])
            continue;
        const GEOSPreparedGeometry* prepared = GEOSPrepare_r(m_context, faces[j].get());
        for (size_t i = 0; i < n; ++i) {
            if (i == j || !faces[i] || !boxes[j].covers(boxes[i]))
                continue;
            if (GEOSPreparedCovers_r(m_context, prepared, faces[i].get()) != 1)
                continue;
            if (GEOSEquals_r(m_context, faces[i].get(), faces[j].get()) == 1)
                twins[i].push_back(j);
            else
                containers[i].push_back(j);
        }
        GEOSPreparedGeom_destroy_r(m_context, prepared);
    }
    std::vector<int> depth(n, -1);
    const std::function<int(size_t)> depthOf = [&](size_t i) {
        if (depth[i] >= 0)
            return depth[i];
        int d = 0;
        for (size_t j : containers[i])
            d = std::max(d, depthOf(j) + 1);
        return depth[i] = d;
    };
    std::vector<bool> outer(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (!faces[i])
            continue;
        outer[i] = depthOf(i) % 2 == 0;
        // A part that repeats a hole ring exactly fills that hole: of the
        // copies at a hole's depth the first is the hole, the others parts.
        if (!outer[i] && std::any_of(twins[i].begin(), twins[i].end(), [&](size_t j) { return j < i; }))
            outer[i] = true;
    }
    GEOSContextHandle_t c = m_context;
    std::vector<GEOSGeometry*> parts;
    for (size_t i = 0; i < n; ++i) {
        if (!faces[i] || !outer[i])
            continue;
        std::vector<size_t> holes;
        for (size_t h = 0; h < n; ++h) {
            if (faces[h] && !outer[h] && depthOf(h) == depthOf(i) + 1
                && std::find(containers[h].begin(), containers[h].end(), i) != containers[h].end())
                holes.push_back(h);
        }
        GeosPtr part = own(GEOSGeom_clone_r(c, faces[i].get()));
        if (holes.empty()) {
            parts.push_back(part.release());
            continue;
        }
        // Usually the rings make a valid polygon as they are; otherwise the
        // face less the union of its holes.
        const bool simpleShell = GEOSGeomTypeId_r(c, part.get()) == GEOS_POLYGON
            && GEOSGetNumInteriorRings_r(c, part.get()) == 0;
        const auto simpleHole = [&](size_t h) {
            return GEOSGeomTypeId_r(c, faces[h].get()) == GEOS_POLYGON && GEOSGetNumInteriorRings_r(c, faces[h].get()) == 0;
        };
        if (!repair || (simpleShell && std::all_of(holes.begin(), holes.end(), simpleHole))) {
            std::vector<GEOSGeometry*> interior;
            for (size_t h : holes)
                interior.push_back(GEOSGeom_clone_r(c, GEOSGetExteriorRing_r(c, faces[h].get())));
            GeosPtr direct = own(GEOSGeom_createPolygon_r(c, GEOSGeom_clone_r(c, GEOSGetExteriorRing_r(c, part.get())),
                                                         interior.data(), static_cast<unsigned>(interior.size())));
            if (direct && (!repair || GEOSisValid_r(c, direct.get()) == 1)) {
                parts.push_back(direct.release());
                continue;
            }
            if (!repair)
                return own(nullptr);
        }
        std::vector<GEOSGeometry*> holeFaces;
        for (size_t h : holes)
            holeFaces.push_back(GEOSGeom_clone_r(c, faces[h].get()));
        GeosPtr holeCollection = own(GEOSGeom_createCollection_r(c, GEOS_GEOMETRYCOLLECTION, holeFaces.data(),
                                                                 static_cast<unsigned>(holeFaces.size())));
        GeosPtr holeUnion = own(GEOSUnaryUnion_r(c, holeCollection.get()));
        if (holeUnion)
            part = own(GEOSDifference_r(c, part.get(), holeUnion.get()));
        if (part)
            parts.push_back(part.release());
    }
    if (parts.size() == 1)
        return own(parts.front());
    if (!repair)
        return own(GEOSGeom_createCollection_r(c, GEOS_MULTIPOLYGON, parts.data(), static_cast<unsigned>(parts.size())));
    GeosPtr all = own(GEOSGeom_createCollection_r(c, GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                  static_cast<unsigned>(parts.size())));
    GeosPtr united = own(GEOSUnaryUnion_r(c, all.get()));
    return united ? partOfDimension(united.get(), 2) : own(nullptr);
}

GeosPtr GeosXmlGeometry::fromShape(const GisShape& shape) const
{
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape)) {
        if (point->isEmpty())
            return own(GEOSGeom_createEmptyPoint_r(m_context));
        return own(GEOSGeom_createPointFromXY_r(m_context, point->x(), point->y()));
    }
    if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape)) {
        std::vector<GEOSGeometry*> parts;
        for (const Ring& part : line->parts()) {
            Ring points;
            for (const GisShapePoint& p : part) {
                if (points.isEmpty() || points.last().x() != p.x() || points.last().y() != p.y())
                    points.append(p);
            }
            if (points.size() >= 2)
                parts.push_back(GEOSGeom_createLineString_r(m_context, sequenceOf(m_context, points)));
        }
        return own(GEOSGeom_createCollection_r(m_context, GEOS_MULTILINESTRING, parts.data(),
                                               static_cast<unsigned>(parts.size())));
    }
    if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        return polygonRegion(polygon->parts());
    return own(nullptr);
}

GeosPtr GeosXmlGeometry::vertices(const GisShape& shape) const
{
    QList<Ring> parts;
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        parts.append(point->isEmpty() ? Ring() : Ring{*point});
    else if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        parts = line->parts();
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        parts = polygon->parts();
    std::vector<GEOSGeometry*> points;
    for (const Ring& part : parts) {
        for (const GisShapePoint& p : part)
            points.push_back(GEOSGeom_createPointFromXY_r(m_context, p.x(), p.y()));
    }
    GeosPtr all = own(GEOSGeom_createCollection_r(m_context, GEOS_MULTIPOINT, points.data(),
                                                  static_cast<unsigned>(points.size())));
    return own(GEOSGeom_extractUniquePoints_r(m_context, all.get()));
}

bool GeosXmlGeometry::sameCoordinates(const GEOSGeometry* a, const GEOSGeometry* b) const
{
    GeosPtr na = own(GEOSGeom_clone_r(m_context, a));
    GeosPtr nb = own(GEOSGeom_clone_r(m_context, b));
    return GEOSNormalize_r(m_context, na.get()) == 0 && GEOSNormalize_r(m_context, nb.get()) == 0
        && GEOSEqualsExact_r(m_context, na.get(), nb.get(), 0.0) == 1;
}

GeosPtr GeosXmlGeometry::partOfDimension(const GEOSGeometry* geometry, int wanted) const
{
    std::vector<GEOSGeometry*> parts;
    const std::function<void(const GEOSGeometry*)> collect = [&](const GEOSGeometry* g) {
        const int type = GEOSGeomTypeId_r(m_context, g);
        if (type >= GEOS_MULTIPOINT) {
            for (int i = 0; i < GEOSGetNumGeometries_r(m_context, g); ++i)
                collect(GEOSGetGeometryN_r(m_context, g, i));
            return;
        }
        if (!GEOSisEmpty_r(m_context, g) && GEOSGeom_getDimensions_r(m_context, g) == wanted)
            parts.push_back(GEOSGeom_clone_r(m_context, g));
    };
    collect(geometry);
    const int type = wanted == 2 ? GEOS_MULTIPOLYGON : wanted == 1 ? GEOS_MULTILINESTRING : GEOS_MULTIPOINT;
    return own(GEOSGeom_createCollection_r(m_context, type, parts.data(), static_cast<unsigned>(parts.size())));
}

int GeosXmlGeometry::dimension(const GEOSGeometry* geometry) const
{
    for (int d = 2; d >= 0; --d) {
        if (!isEmpty(partOfDimension(geometry, d).get()))
            return d;
    }
    return -1;
}

double GeosXmlGeometry::area(const GEOSGeometry* geometry) const
{
    double value = 0.0;
    if (geometry)
        GEOSArea_r(m_context, geometry, &value);
    return value;
}

double GeosXmlGeometry::length(const GEOSGeometry* geometry) const
{
    double value = 0.0;
    if (geometry)
        GEOSLength_r(m_context, geometry, &value);
    return value;
}

bool GeosXmlGeometry::isEmpty(const GEOSGeometry* geometry) const
{
    return !geometry || GEOSisEmpty_r(m_context, geometry) == 1;
}

bool GeosXmlGeometry::similar(const GEOSGeometry* a, const GEOSGeometry* b, int dimension, double areaTolerance,
                              double distanceTolerance, QString& detail) const
{
    const GeosPtr pa = partOfDimension(a, dimension);
    const GeosPtr pb = partOfDimension(b, dimension);
    const bool emptyA = isEmpty(pa.get());
    const bool emptyB = isEmpty(pb.get());
    if (dimension == 2) {
        double difference = 0.0;
        if (!emptyA && !emptyB && sameCoordinates(pa.get(), pb.get())) {
            // equal as they are: no overlay needed
        } else if (emptyA || emptyB) {
            difference = area(pa.get()) + area(pb.get());
        } else {
            GeosPtr symmetric = own(GEOSSymDifference_r(m_context, pa.get(), pb.get()));
            if (!symmetric) {
                // GEOS cannot overlay them: the areas one inside the other.
                GeosPtr ab = own(GEOSDifference_r(m_context, pa.get(), pb.get()));
                GeosPtr ba = own(GEOSDifference_r(m_context, pb.get(), pa.get()));
                difference = ab && ba ? area(ab.get()) + area(ba.get()) : std::fabs(area(pa.get()) - area(pb.get()));
            } else {
                difference = area(symmetric.get());
            }
        }
        detail = QStringLiteral("area %1 against %2, symmetric difference %3 (allowed %4)")
                     .arg(area(pa.get()), 0, 'g', 12)
                     .arg(area(pb.get()), 0, 'g', 12)
                     .arg(difference, 0, 'g', 6)
                     .arg(areaTolerance, 0, 'g', 6);
        return difference <= areaTolerance;
    }
    if (emptyA || emptyB) {
        detail = QStringLiteral("%1 against %2").arg(emptyA ? QStringLiteral("empty") : QStringLiteral("not empty"),
                                                     emptyB ? QStringLiteral("empty") : QStringLiteral("not empty"));
        return emptyA == emptyB;
    }
    if (dimension == 1) {
        // Lines on the same vertices, however split, leave nothing of each
        // other: the costly distance is measured only when they do.
        GeosPtr ab = own(GEOSDifference_r(m_context, pa.get(), pb.get()));
        GeosPtr ba = own(GEOSDifference_r(m_context, pb.get(), pa.get()));
        if (ab && ba && length(ab.get()) + length(ba.get()) <= 1e-9 * (length(pa.get()) + length(pb.get()))) {
            detail = QStringLiteral("same lines");
            return true;
        }
    } else if (dimension == 0 && sameCoordinates(pa.get(), pb.get())) {
        detail = QStringLiteral("same points");
        return true;
    }
    if (dimension == 1) {
        const double la = length(pa.get());
        const double lb = length(pb.get());
        detail = QStringLiteral("length %1 against %2").arg(la, 0, 'g', 12).arg(lb, 0, 'g', 12);
        if (std::fabs(la - lb) > std::max(2.0 * distanceTolerance, 1e-6 * std::max(la, lb)))
            return false;
        detail += QStringLiteral(", ");
    } else {
        detail.clear();
    }
    double distance = 0.0;
    GEOSHausdorffDistance_r(m_context, pa.get(), pb.get(), &distance);
    detail += QStringLiteral("Hausdorff distance %1 (allowed %2)").arg(distance, 0, 'g', 6).arg(distanceTolerance, 0, 'g', 6);
    return distance <= distanceTolerance;
}

} // namespace TopologyTest
