#pragma once

#include "GeosXmlGeometry.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QString>

#include <optional>

namespace TopologyTest {

// The predicates as the engine defines them on purpose, built here on GEOS
// and the shapes' own vertices apart from the engine's code: Within "in or
// on" and false for the same geometry, equality as the same vertex
// sequence, Touch and Cross by the vertex and segment tests, Overlap by
// shape type and Relate picked from the fixed table. A difference between
// the engine and GEOS is put down to a kept definition only when the engine
// answers as that definition does. Each operand comes with the geometry
// GEOS reads it as (the engine's inside rule for a polygon GEOS calls
// invalid).
class GeosXmlKeptDefinitions {
public:
    static constexpr double Tolerance = 1e-9;

    GeosXmlKeptDefinitions(GeosXmlGeometry& geos, const Vantrel::Core::Shapes::GisShape& a, const GEOSGeometry* ga,
                           const Vantrel::Core::Shapes::GisShape& b, const GEOSGeometry* gb);

    bool sameGeometry() const;
    bool disjoint() const;
    bool within(bool reversed) const;
    // Empty when the shapes are too large for the pairwise segment test.
    std::optional<bool> touch() const;
    std::optional<bool> cross() const;
    bool overlap() const;
    std::optional<QString> relateMatrix() const;
    static bool relationMatches(const QString& matrix, const QString& pattern);

    // Polylines united as the engine keeps it, folded over the list: the
    // line so far stays when it holds the next one (in or on), the next one
    // replaces it when it holds the line so far, otherwise the next one's
    // parts follow.
    static QList<QList<Vantrel::Core::Shapes::GisShapePoint>>
    lineUnion(GeosXmlGeometry& geos, const QList<const Vantrel::Core::Shapes::GisShapePolyline*>& lines);

    // The predicate of an XML operation name under the kept definitions,
    // with the definition that makes it differ from GEOS's.
    struct Answer {
        std::optional<bool> value;
        QString reason;
    };
    Answer answer(const QString& operation, const QString& pattern) const;

private:
    struct Operand {
        const Vantrel::Core::Shapes::GisShape* shape;
        const GEOSGeometry* geometry;
    };
    // Every vertex of a lies in b or within the tolerance of b.
    bool verticesInOrOn(const Operand& a, const Operand& b) const;
    // Some vertex of a lies inside polygon b, farther than the tolerance
    // from its rings.
    bool vertexInInterior(const Operand& a, const Operand& b) const;
    // A stretch of a's segments runs through polygon b's inside.
    bool lineInInterior(const Operand& a, const Operand& b) const;
    std::optional<bool> boundariesIntersect(bool proper) const;

    GeosXmlGeometry& m_geos;
    Operand m_a;
    Operand m_b;
};

} // namespace TopologyTest
