#pragma once

#include "GeosXmlGeometry.h"
#include "GeosXmlSuiteReader.h"

#include "core/spatial/topology/GisTopology.h"

#include <QList>
#include <QString>

#include <functional>

namespace TopologyTest {

// What one operation of a case gave through the engine.
struct GeosXmlOutcome {
    enum class Status { Passed, Differs, Skipped };
    QString operation; // "<test>:<op name>", with "/<overlay>" for the area test's five overlays
    Status status = Status::Passed;
    // The kept definition that explains a difference; empty when none does.
    QString reason;
    QString detail;
    // The local GEOS itself differs from the file's expected value: the
    // engine is held to GEOS's answer alone.
    bool peerDisagrees = false;
};

// Runs the operations of a case that the engine takes (predicates and
// relate, overlays, unions of lists, buffers, hulls) through GisTopology and
// compares each with the case's expected value and with GEOS on the same
// operands. Operands the engine has no shape for are skipped. Operations the
// engine does not take are only counted.
class GeosXmlSuiteEvaluator {
public:
    explicit GeosXmlSuiteEvaluator(GeosXmlGeometry& geos);

    // Called before each operation with its name (for the hang and crash
    // reports).
    void setOperationStarted(std::function<void(const QString&)> started) { m_started = std::move(started); }

    QList<GeosXmlOutcome> evaluate(const GeosXmlRun& run, const GeosXmlCase& xmlCase, int& otherOperations);

private:
    struct Operand;
    struct Context;
    GeosXmlOutcome predicate(const Context& context, const QString& name, const Operand& a, const Operand& b);
    GeosXmlOutcome overlay(const Context& context, const QString& base, const Operand& a, const Operand& b);
    GeosXmlOutcome unaryUnion(const Context& context, const QString& name, const Operand& a);
    GeosXmlOutcome buffer(const Context& context, const Operand& a);
    // GEOS's buffer of a polygon with its rings of no area added as lines.
    GeosPtr withFlatRings(const GEOSGeometry* buffer, const Vantrel::Core::Shapes::GisShapePolygon& polygon,
                          double distance, int segments) const;
    GeosXmlOutcome convexHull(const Context& context, const Operand& a);
    // Compares the engine's result with GEOS's and with the expected one
    // (when given) in the dimension asked for (-1: the higher of the two).
    GeosXmlOutcome compare(const Context& context, const GEOSGeometry* ours, const GEOSGeometry* reference,
                           int dimension, double areaTolerance, double xmlAreaTolerance);

    bool sameHull(const Vantrel::Core::Shapes::GisShape& result, const GEOSGeometry* hull, double areaTolerance,
                  double distance, QString& detail) const;

    GeosXmlGeometry& m_geos;
    Vantrel::Core::Topology::GisTopology m_topology;
    std::function<void(const QString&)> m_started;
};

} // namespace TopologyTest
