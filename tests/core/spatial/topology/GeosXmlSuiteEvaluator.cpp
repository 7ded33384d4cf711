#include "GeosXmlSuiteEvaluator.h"

#include "GeosXmlKeptDefinitions.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace TopologyTest {

using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Status = GeosXmlOutcome::Status;

namespace {

// GEOS's own bound on the overlays' area identities, relative to the
// operands' areas; a buffer is held to GEOS's buffer matcher's bound.
constexpr double overlayAreaRatio = 1e-6;
constexpr double bufferAreaRatio = 1e-3;
constexpr double measureRatio = 1e-3;

bool isPolygon(const GisShape* shape)
{
    return dynamic_cast<const GisShapePolygon*>(shape) != nullptr;
}

GeosXmlOutcome skipped(const QString& why)
{
    GeosXmlOutcome outcome;
    outcome.status = Status::Skipped;
    outcome.detail = why;
    return outcome;
}

GeosXmlOutcome differs(const QString& detail, const QString& reason = {})
{
    GeosXmlOutcome outcome;
    outcome.status = Status::Differs;
    outcome.detail = detail;
    outcome.reason = reason;
    return outcome;
}

// The engine's result has exactly the parts and vertices of the kept line
// union.
bool isLineUnion(const GisShape& result, const QList<QList<GisShapePoint>>& parts)
{
    const auto* line = dynamic_cast<const GisShapePolyline*>(&result);
    if (!line || line->parts().size() != parts.size())
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QList<GisShapePoint>& ours = line->parts()[i];
        if (!std::equal(ours.begin(), ours.end(), parts[i].begin(), parts[i].end(),
                        [](const GisShapePoint& p, const GisShapePoint& q) { return p.x() == q.x() && p.y() == q.y(); }))
            return false;
    }
    return true;
}

} // namespace

// The engine's hull and GEOS's: by area, or by their vertices when the
// hull is flat (the engine's ring then has no area).
bool GeosXmlSuiteEvaluator::sameHull(const GisShape& result, const GEOSGeometry* hull, double areaTolerance,
                                     double distance, QString& detail) const
{
    if (!hull)
        return false;
    if (m_geos.dimension(hull) == 2) {
        const GeosPtr ours = m_geos.fromShape(result);
        return m_geos.similar(ours.get(), hull, 2, areaTolerance, distance, detail);
    }
    const GeosPtr ours = m_geos.vertices(result);
    const GeosPtr corners = m_geos.own(GEOSGeom_extractUniquePoints_r(m_geos.context(), hull));
    return m_geos.similar(ours.get(), corners.get(), 0, 0.0, distance, detail);
}

struct GeosXmlSuiteEvaluator::Operand {
    GeosPtr raw;
    // The region the engine reads (its inside rule) where GEOS calls a
    // polygon invalid.
    GeosPtr read;
    std::unique_ptr<GisShape> shape;
    QString skip;
    const GEOSGeometry* geometry() const { return read ? read.get() : raw.get(); }
};

struct GeosXmlSuiteEvaluator::Context {
    const GeosXmlRun& run;
    const GeosXmlTest& test;
    double caseTolerance = 0.0;
    double distanceTolerance = 0.0;
    double size = 1.0;
};

GeosXmlSuiteEvaluator::GeosXmlSuiteEvaluator(GeosXmlGeometry& geos)
    : m_geos(geos)
{
}

QList<GeosXmlOutcome> GeosXmlSuiteEvaluator::evaluate(const GeosXmlRun& run, const GeosXmlCase& xmlCase,
                                                      int& otherOperations)
{
    const auto load = [&](const QString& text) {
        Operand operand;
        if (text.isEmpty()) {
            operand.skip = QStringLiteral("no operand");
            return operand;
        }
        operand.raw = m_geos.read(text);
        if (!operand.raw) {
            operand.skip = QStringLiteral("unreadable operand: ") + m_geos.takeError();
            return operand;
        }
        QString why;
        operand.shape = m_geos.toShape(operand.raw.get(), why);
        if (!operand.shape)
            operand.skip = why;
        else if (isPolygon(operand.shape.get()) && GEOSisValid_r(m_geos.context(), operand.raw.get()) != 1)
            operand.read = m_geos.fromShape(*operand.shape);
        return operand;
    };
    Operand operandA = load(xmlCase.a);
    Operand operandB = load(xmlCase.b);
    double size = 1.0;
    for (const Operand* operand : {&operandA, &operandB}) {
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        if (operand->raw && !m_geos.isEmpty(operand->raw.get()) && GEOSGeom_getXMin_r(m_geos.context(), operand->raw.get(), &xMin)
            && GEOSGeom_getYMin_r(m_geos.context(), operand->raw.get(), &yMin)
            && GEOSGeom_getXMax_r(m_geos.context(), operand->raw.get(), &xMax)
            && GEOSGeom_getYMax_r(m_geos.context(), operand->raw.get(), &yMax))
            size = std::max({size, std::fabs(xMin), std::fabs(yMin), std::fabs(xMax), std::fabs(yMax)});
    }

    static const QStringList predicates{QStringLiteral("intersects"), QStringLiteral("disjoint"),
                                        QStringLiteral("contains"),   QStringLiteral("within"),
                                        QStringLiteral("touches"),    QStringLiteral("crosses"),
                                        QStringLiteral("overlaps"),   QStringLiteral("equalstopo"),
                                        QStringLiteral("equalsexact"), QStringLiteral("relate")};
    static const QStringList overlays{QStringLiteral("symdifference"), QStringLiteral("intersection"),
                                      QStringLiteral("difference"), QStringLiteral("union")};
    QList<GeosXmlOutcome> outcomes;
    for (const GeosXmlTest& test : xmlCase.tests) {
        const QString name = test.name.toLower();
        const bool second = test.arg1.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0;
        const Operand& a = second ? operandB : operandA;
        const Operand& b = second ? operandA : operandB;
        Context context{run, test};
        context.size = size;
        context.caseTolerance = std::max(run.tolerance, run.scale > 0.0 ? 1.0 / run.scale : 0.0);
        QString base;
        QString suffix;
        for (const QString& overlayName : overlays) {
            if (name.startsWith(overlayName)) {
                base = overlayName;
                suffix = name.mid(overlayName.size());
                break;
            }
        }
        if (suffix == QLatin1String("sr") && test.arg3.toDouble() > 0.0)
            context.caseTolerance = std::max(context.caseTolerance, 1.0 / test.arg3.toDouble());
        context.distanceTolerance = std::max(1e-9 * size, context.caseTolerance);

        const QString label = QString::number(test.index) + QLatin1Char(':') + test.name;
        const auto run1 = [&](const QString& operation, auto&& body) {
            if (m_started)
                m_started(operation);
            GeosXmlOutcome outcome;
            try {
                outcome = body();
            } catch (const std::exception& error) {
                outcome = differs(QStringLiteral("threw: ") + QString::fromLocal8Bit(error.what()));
            }
            outcome.operation = operation;
            outcomes.append(outcome);
        };
        const bool binaryOverlay = !base.isEmpty()
            && (suffix.isEmpty() || suffix == QLatin1String("ng") || suffix == QLatin1String("sr")
                || suffix == QLatin1String("sin"));
        if (predicates.contains(name) || (binaryOverlay && !test.arg2.isEmpty())) {
            if (!a.skip.isEmpty() || !b.skip.isEmpty()) {
                run1(label, [&] { return skipped(!a.skip.isEmpty() ? a.skip : b.skip); });
                continue;
            }
            if (predicates.contains(name))
                run1(label, [&] { return predicate(context, name, a, b); });
            else
                run1(label, [&] { return overlay(context, base, a, b); });
        } else if (binaryOverlay || name == QLatin1String("unionarea") || name == QLatin1String("unionlength")) {
            // union with one operand, unionArea and unionLength: the union of
            // the operand's members as a list
            run1(label, [&] { return unaryUnion(context, name, a); });
        } else if (name == QLatin1String("buffer") || name == QLatin1String("convexhull")) {
            if (!a.skip.isEmpty()) {
                run1(label, [&] { return skipped(a.skip); });
                continue;
            }
            if (name == QLatin1String("buffer"))
                run1(label, [&] { return buffer(context, a); });
            else
                run1(label, [&] { return convexHull(context, a); });
        } else if (name == QLatin1String("overlayareatest")) {
            for (const QString& sub : {QStringLiteral("union"), QStringLiteral("intersection"),
                                       QStringLiteral("difference"), QStringLiteral("differenceBA"),
                                       QStringLiteral("symdifference")}) {
                const QString operation = label + QLatin1Char('/') + sub;
                if (!a.skip.isEmpty() || !b.skip.isEmpty()) {
                    run1(operation, [&] { return skipped(!a.skip.isEmpty() ? a.skip : b.skip); });
                    continue;
                }
                const bool reversed = sub == QLatin1String("differenceBA");
                run1(operation, [&] {
                    return overlay(context, reversed ? QStringLiteral("difference") : sub.toLower(), reversed ? b : a,
                                   reversed ? a : b);
                });
            }
        } else {
            ++otherOperations;
        }
    }
    return outcomes;
}

GeosXmlOutcome GeosXmlSuiteEvaluator::predicate(const Context& context, const QString& name, const Operand& a,
                                                const Operand& b)
{
    const GisShape& sa = *a.shape;
    const GisShape& sb = *b.shape;
    bool ours = false;
    const QString pattern = context.test.arg3;
    if (name == QLatin1String("intersects"))
        ours = m_topology.Intersect(sa, sb);
    else if (name == QLatin1String("disjoint"))
        ours = m_topology.Disjoint(sa, sb);
    else if (name == QLatin1String("contains"))
        ours = m_topology.Contains(sa, sb);
    else if (name == QLatin1String("within"))
        ours = m_topology.Within(sa, sb);
    else if (name == QLatin1String("touches"))
        ours = m_topology.Touch(sa, sb);
    else if (name == QLatin1String("crosses"))
        ours = m_topology.Cross(sa, sb);
    else if (name == QLatin1String("overlaps"))
        ours = m_topology.Overlap(sa, sb);
    else if (name == QLatin1String("relate"))
        ours = m_topology.Relate(sa, sb, pattern);
    else
        ours = m_topology.Equality(sa, sb);

    GEOSContextHandle_t c = m_geos.context();
    const GEOSGeometry* ga = a.geometry();
    const GEOSGeometry* gb = b.geometry();
    char answer = 2;
    if (name == QLatin1String("intersects"))
        answer = GEOSIntersects_r(c, ga, gb);
    else if (name == QLatin1String("disjoint"))
        answer = GEOSDisjoint_r(c, ga, gb);
    else if (name == QLatin1String("contains"))
        answer = GEOSContains_r(c, ga, gb);
    else if (name == QLatin1String("within"))
        answer = GEOSWithin_r(c, ga, gb);
    else if (name == QLatin1String("touches"))
        answer = GEOSTouches_r(c, ga, gb);
    else if (name == QLatin1String("crosses"))
        answer = GEOSCrosses_r(c, ga, gb);
    else if (name == QLatin1String("overlaps"))
        answer = GEOSOverlaps_r(c, ga, gb);
    else if (name == QLatin1String("relate"))
        answer = GEOSRelatePattern_r(c, ga, gb, pattern.toLatin1().constData());
    else if (name == QLatin1String("equalstopo"))
        answer = GEOSEquals_r(c, ga, gb);
    else
        answer = GEOSEqualsExact_r(c, ga, gb, context.test.arg3.toDouble());
    m_geos.takeError();
    const bool expected = context.test.expected.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    GeosXmlOutcome outcome;
    bool reference = expected;
    if (answer == 2) {
        // GEOS cannot answer: the file's value alone
    } else if (a.read || b.read) {
        reference = answer == 1; // the file's value is about another reading
    } else if ((answer == 1) != expected) {
        reference = answer == 1;
        outcome.peerDisagrees = true;
    }
    if (ours == reference)
        return outcome;
    outcome.status = Status::Differs;
    const auto text = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    outcome.detail = QStringLiteral("engine %1, GEOS %2, expected %3")
                         .arg(text(ours), answer == 2 ? QStringLiteral("error") : text(answer == 1), text(expected));
    const GeosXmlKeptDefinitions kept(m_geos, sa, ga, sb, gb);
    const GeosXmlKeptDefinitions::Answer definition = kept.answer(name, pattern);
    if (definition.value && *definition.value == ours)
        outcome.reason = definition.reason;
    if (name == QLatin1String("relate")) {
        outcome.detail += QStringLiteral(", engine matrix %1, kept-definition matrix %2")
                              .arg(m_topology.Relate(sa, sb), kept.relateMatrix().value_or(QStringLiteral("?")));
    }
    return outcome;
}

GeosXmlOutcome GeosXmlSuiteEvaluator::compare(const Context& context, const GEOSGeometry* ours,
                                              const GEOSGeometry* reference, int dimension, double areaTolerance,
                                              double xmlAreaTolerance)
{
    GeosXmlOutcome outcome;
    GeosPtr expected = m_geos.read(context.test.expected);
    m_geos.takeError();
    const auto dimensionOf = [&](const GEOSGeometry* g) {
        return dimension >= 0 ? dimension : std::max(m_geos.dimension(ours), m_geos.dimension(g));
    };
    QString detail;
    if (reference) {
        if (!m_geos.similar(ours, reference, dimensionOf(reference), areaTolerance,
                            std::max(1e-9 * context.size, 1e-9), detail)) {
            outcome.status = Status::Differs;
            outcome.detail = QStringLiteral("against GEOS: ") + detail;
            return outcome;
        }
    }
    if (!expected)
        return outcome;
    const int expectedDimension = dimensionOf(expected.get());
    QString peerDetail;
    if (reference
        && !m_geos.similar(reference, expected.get(), expectedDimension, xmlAreaTolerance, context.distanceTolerance,
                           peerDetail)) {
        outcome.peerDisagrees = true;
        return outcome;
    }
    if (!m_geos.similar(ours, expected.get(), expectedDimension, xmlAreaTolerance, context.distanceTolerance, detail)) {
        outcome.status = Status::Differs;
        outcome.detail = QStringLiteral("against the expected value: ") + detail;
    }
    return outcome;
}

GeosXmlOutcome GeosXmlSuiteEvaluator::overlay(const Context& context, const QString& base, const Operand& a,
                                              const Operand& b)
{
    std::unique_ptr<GisShape> result;
    GEOSGeometry* (*peer)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*) = nullptr;
    if (base == QLatin1String("union")) {
        result = m_topology.Union(*a.shape, *b.shape);
        peer = GEOSUnion_r;
    } else if (base == QLatin1String("intersection")) {
        result = m_topology.Intersection(*a.shape, *b.shape);
        peer = GEOSIntersection_r;
    } else if (base == QLatin1String("difference")) {
        result = m_topology.Difference(*a.shape, *b.shape);
        peer = GEOSDifference_r;
    } else {
        result = m_topology.SymmetricalDifference(*a.shape, *b.shape);
        peer = GEOSSymDifference_r;
    }
    if (!result)
        return differs(QStringLiteral("no result"));
    const GeosPtr ours = m_geos.fromShape(*result);
    const GeosPtr reference = m_geos.own(peer(m_geos.context(), a.geometry(), b.geometry()));
    m_geos.takeError();
    const bool polygons = isPolygon(a.shape.get()) && isPolygon(b.shape.get());
    // Two polygons give one polygon: what GEOS adds as lines or points where
    // they only touch has no area.
    const int dimension = polygons ? 2 : -1;
    const double areas = m_geos.area(a.geometry()) + m_geos.area(b.geometry());
    const double areaTolerance = overlayAreaRatio * std::max(areas, 1e-300);
    double perimeter = reference ? m_geos.length(m_geos.partOfDimension(reference.get(), 2).get()) : 0.0;
    const double xmlAreaTolerance = std::max(areaTolerance, context.caseTolerance * perimeter);
    GeosXmlOutcome outcome = compare(context, ours.get(), reference.get(), dimension, areaTolerance, xmlAreaTolerance);
    if (outcome.status != Status::Differs || !reference || polygons)
        return outcome;
    const auto* lineA = dynamic_cast<const GisShapePolyline*>(a.shape.get());
    const auto* lineB = dynamic_cast<const GisShapePolyline*>(b.shape.get());
    if (base == QLatin1String("union") && lineA && lineB) {
        // Two lines unite by containment or by joining their parts.
        if (isLineUnion(*result, GeosXmlKeptDefinitions::lineUnion(m_geos, {lineA, lineB})))
            outcome.reason = QStringLiteral("line-union-parts");
        return outcome;
    }
    // The engine has no collection type: a union of shapes of different
    // kinds is their hull, crossing points come as one line through them,
    // and a result of several kinds keeps only its highest one.
    QString detail;
    const double distance = std::max(1e-9 * context.size, 1e-9);
    if ((base == QLatin1String("union") || base == QLatin1String("symdifference")) && isPolygon(result.get())) {
        // a symmetric difference of other kinds is the union of the two
        // differences: their hull, or the hull of both operands
        std::vector<GEOSGeometry*> both{GEOSGeom_clone_r(m_geos.context(), a.geometry()),
                                        GEOSGeom_clone_r(m_geos.context(), b.geometry())};
        GeosPtr all = m_geos.own(GEOSGeom_createCollection_r(m_geos.context(), GEOS_GEOMETRYCOLLECTION, both.data(), 2));
        GeosPtr hull = m_geos.own(GEOSConvexHull_r(m_geos.context(), all.get()));
        GeosPtr resultHull = m_geos.own(GEOSConvexHull_r(m_geos.context(), reference.get()));
        if (sameHull(*result, hull.get(), areaTolerance, distance, detail)
            || sameHull(*result, resultHull.get(), areaTolerance, distance, detail))
            outcome.reason = QStringLiteral("no-collection");
        return outcome;
    }
    const int highest = m_geos.dimension(reference.get());
    if (highest < 0)
        return outcome;
    const GeosPtr top = m_geos.partOfDimension(reference.get(), highest);
    if (highest == 0 && dynamic_cast<const GisShapePolyline*>(result.get())) {
        GeosPtr points = m_geos.own(GEOSGeom_extractUniquePoints_r(m_geos.context(), ours.get()));
        if (points && m_geos.similar(points.get(), top.get(), 0, areaTolerance, distance, detail))
            outcome.reason = QStringLiteral("no-collection");
        return outcome;
    }
    const bool severalKinds = [&] {
        for (int d = 0; d < highest; ++d) {
            if (!m_geos.isEmpty(m_geos.partOfDimension(reference.get(), d).get()))
                return true;
        }
        return false;
    }();
    if (severalKinds && m_geos.similar(ours.get(), top.get(), highest, areaTolerance, distance, detail))
        outcome.reason = QStringLiteral("no-collection");
    return outcome;
}

GeosXmlOutcome GeosXmlSuiteEvaluator::unaryUnion(const Context& context, const QString& name, const Operand& a)
{
    if (!a.raw)
        return skipped(a.skip);
    GEOSContextHandle_t c = m_geos.context();
    if (GEOSGeomTypeId_r(c, a.raw.get()) == GEOS_GEOMETRYCOLLECTION)
        return skipped(QStringLiteral("collection"));
    std::vector<std::unique_ptr<GisShape>> members;
    std::vector<GEOSGeometry*> readings;
    const int count = GEOSGetNumGeometries_r(c, a.raw.get());
    const bool multi = GEOSGeomTypeId_r(c, a.raw.get()) >= GEOS_MULTIPOINT;
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* member = multi ? GEOSGetGeometryN_r(c, a.raw.get(), i) : a.raw.get();
        QString why;
        std::unique_ptr<GisShape> shape = m_geos.toShape(member, why);
        if (!shape) {
            for (GEOSGeometry* g : readings)
                GEOSGeom_destroy_r(c, g);
            return skipped(why);
        }
        const bool invalid = isPolygon(shape.get()) && GEOSisValid_r(c, member) != 1;
        readings.push_back(invalid ? m_geos.fromShape(*shape).release() : GEOSGeom_clone_r(c, member));
        members.push_back(std::move(shape));
    }
    QList<const GisShape*> list;
    for (const auto& member : members)
        list.append(member.get());
    const std::unique_ptr<GisShape> result = m_topology.UnionOnList(list);
    if (!result)
        return differs(QStringLiteral("no result"));
    const GeosPtr ours = m_geos.fromShape(*result);
    GeosPtr all = m_geos.own(GEOSGeom_createCollection_r(c, GEOS_GEOMETRYCOLLECTION, readings.data(),
                                                         static_cast<unsigned>(readings.size())));
    const GeosPtr reference = m_geos.own(GEOSUnaryUnion_r(c, all.get()));
    m_geos.takeError();
    const bool polygons = std::all_of(members.begin(), members.end(), [](const auto& m) { return isPolygon(m.get()); });
    QList<const GisShapePolyline*> lines;
    for (const auto& member : members) {
        if (const auto* line = dynamic_cast<const GisShapePolyline*>(member.get()))
            lines.append(line);
    }
    // Lines unite by containment or by joining their parts, one after the
    // other.
    const auto keptLineUnion = [&](GeosXmlOutcome outcome) {
        if (outcome.status == Status::Differs && !lines.isEmpty() && lines.size() == qsizetype(members.size())
            && isLineUnion(*result, GeosXmlKeptDefinitions::lineUnion(m_geos, lines)))
            outcome.reason = QStringLiteral("line-union-parts");
        return outcome;
    };
    const double areaTolerance = overlayAreaRatio * std::max(m_geos.area(all.get()), 1e-300);
    if (name == QLatin1String("unionarea") || name == QLatin1String("unionlength")) {
        const bool byArea = name == QLatin1String("unionarea");
        const double want = context.test.expected.toDouble();
        const double got = byArea ? m_geos.area(ours.get()) : m_geos.length(ours.get());
        const double peer = byArea ? m_geos.area(reference.get()) : m_geos.length(reference.get());
        GeosXmlOutcome outcome;
        QString detail;
        if (reference && !m_geos.similar(ours.get(), reference.get(), byArea ? 2 : 1, areaTolerance,
                                         std::max(1e-9 * context.size, 1e-9), detail)) {
            outcome.status = Status::Differs;
            outcome.detail = QStringLiteral("against GEOS: ") + detail;
        } else if (std::fabs(peer - want) > measureRatio * std::fabs(want)) {
            outcome.peerDisagrees = true;
        } else if (std::fabs(got - want) > measureRatio * std::fabs(want)) {
            outcome.status = Status::Differs;
            outcome.detail = QStringLiteral("%1 %2, expected %3").arg(byArea ? QStringLiteral("area") : QStringLiteral("length")).arg(got).arg(want);
        }
        return keptLineUnion(outcome);
    }
    const double perimeter = reference ? m_geos.length(m_geos.partOfDimension(reference.get(), 2).get()) : 0.0;
    GeosXmlOutcome outcome = compare(context, ours.get(), reference.get(), polygons ? 2 : -1, areaTolerance,
                                     std::max(areaTolerance, context.caseTolerance * perimeter));
    if (outcome.status == Status::Differs && !polygons && reference && isPolygon(result.get())) {
        // several points, or shapes of several kinds, fold into their hull
        QString detail;
        GeosPtr hull = m_geos.own(GEOSConvexHull_r(c, reference.get()));
        if (sameHull(*result, hull.get(), areaTolerance, std::max(1e-9 * context.size, 1e-9), detail))
            outcome.reason = QStringLiteral("no-collection");
    }
    return keptLineUnion(outcome);
}

// GEOS's buffer drops a polygon's ring that encloses nothing; the suites
// expect it buffered as the line it runs along, round at its ends.
GeosPtr GeosXmlSuiteEvaluator::withFlatRings(const GEOSGeometry* buffer, const GisShapePolygon& polygon,
                                             double distance, int segments) const
{
    GEOSContextHandle_t c = m_geos.context();
    std::vector<GEOSGeometry*> pieces{GEOSGeom_clone_r(c, buffer)};
    for (const QList<GisShapePoint>& ring : polygon.parts()) {
        GisShapePolyline line;
        line.parts().append(ring);
        const GeosPtr lines = m_geos.fromShape(line);
        if (!lines || m_geos.isEmpty(lines.get()))
            continue;
        const GeosPtr hull = m_geos.own(GEOSConvexHull_r(c, lines.get()));
        if (!hull || m_geos.dimension(hull.get()) == 2)
            continue;
        if (GEOSGeometry* piece = GEOSBuffer_r(c, lines.get(), distance, segments))
            pieces.push_back(piece);
    }
    if (pieces.size() == 1)
        return m_geos.own(pieces.front());
    const GeosPtr all = m_geos.own(
        GEOSGeom_createCollection_r(c, GEOS_GEOMETRYCOLLECTION, pieces.data(), static_cast<unsigned>(pieces.size())));
    GeosPtr united = m_geos.own(GEOSUnaryUnion_r(c, all.get()));
    m_geos.takeError();
    return united;
}

GeosXmlOutcome GeosXmlSuiteEvaluator::buffer(const Context& context, const Operand& a)
{
    const double distance = context.test.arg2.toDouble();
    const int segments = context.test.arg3.isEmpty() ? 8 : context.test.arg3.toInt();
    const std::unique_ptr<GisShape> result = m_topology.MakeBuffer(*a.shape, distance, segments);
    if (!result)
        return differs(QStringLiteral("no result"));
    GEOSContextHandle_t c = m_geos.context();
    const GeosPtr ours = m_geos.fromShape(*result);
    GeosPtr reference = m_geos.own(GEOSBuffer_r(c, a.geometry(), distance, segments));
    m_geos.takeError();
    if (reference && distance > 0.0 && isPolygon(a.shape.get()))
        reference = withFlatRings(reference.get(), static_cast<const GisShapePolygon&>(*a.shape), distance, segments);
    const double areaTolerance = bufferAreaRatio * std::max(reference ? m_geos.area(reference.get()) : 0.0, 1e-300);
    GeosXmlOutcome outcome = compare(context, ours.get(), reference.get(), 2, areaTolerance, areaTolerance);
    if (outcome.status != Status::Differs)
        return outcome;
    if (distance < 0.0 && result->isEmpty()) {
        outcome.reason = QStringLiteral("negative-buffer");
    } else if (distance > 0.0 && isPolygon(a.shape.get()) && reference) {
        // Mitred corners: the engine's buffer holds GEOS's round one and lies
        // in GEOS's mitred one.
        GeosPtr mitred = m_geos.own(GEOSBufferWithStyle_r(c, a.geometry(), distance, segments, GEOSBUF_CAP_ROUND,
                                                          GEOSBUF_JOIN_MITRE, 10.0));
        GeosPtr lost = m_geos.own(GEOSDifference_r(c, reference.get(), ours.get()));
        GeosPtr beyond = mitred ? m_geos.own(GEOSDifference_r(c, ours.get(), mitred.get())) : m_geos.own(nullptr);
        m_geos.takeError();
        if (lost && beyond && m_geos.area(lost.get()) <= areaTolerance && m_geos.area(beyond.get()) <= areaTolerance)
            outcome.reason = QStringLiteral("mitred-buffer");
    }
    return outcome;
}

GeosXmlOutcome GeosXmlSuiteEvaluator::convexHull(const Context& context, const Operand& a)
{
    const std::unique_ptr<GisShape> result = m_topology.ConvexHull(*a.shape);
    if (!result)
        return differs(QStringLiteral("no result"));
    GEOSContextHandle_t c = m_geos.context();
    const GeosPtr reference = m_geos.own(GEOSConvexHull_r(c, a.geometry()));
    m_geos.takeError();
    GeosPtr ours = m_geos.fromShape(*result);
    if (reference && m_geos.dimension(reference.get()) < 2 && m_geos.isEmpty(ours.get())) {
        // A hull without area is a flat ring: compared by its vertices.
        QString detail;
        GeosXmlOutcome outcome;
        if (!sameHull(*result, reference.get(), 0.0, std::max(1e-9 * context.size, 1e-9), detail))
            outcome = differs(QStringLiteral("against GEOS: ") + detail);
        return outcome;
    }
    const double areaTolerance = overlayAreaRatio * std::max(reference ? m_geos.area(reference.get()) : 0.0, 1e-300);
    return compare(context, ours.get(), reference.get(), 2, areaTolerance, areaTolerance);
}

} // namespace TopologyTest
