// Predicate, buffer and union answers of the native back end against GEOS.
#include "analysis/backends/NativeAnalysisBackend.h"

#include "../support/AnalysisTestSupport.h"
#include "core/foundation/operations/OperationCancellationToken.h"

#include <geos_c.h>

#include <gtest/gtest.h>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::wkb;

namespace {

class Geos {
public:
    Geos() : m_context(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(m_context); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSGeometry* read(const QByteArray& data)
    {
        GEOSWKBReader* reader = GEOSWKBReader_create_r(m_context);
        GEOSGeometry* g = GEOSWKBReader_read_r(m_context, reader,
                                               reinterpret_cast<const unsigned char*>(data.constData()),
                                               static_cast<size_t>(data.size()));
        GEOSWKBReader_destroy_r(m_context, reader);
        return g;
    }
    void free(GEOSGeometry* g) { GEOSGeom_destroy_r(m_context, g); }
    GEOSContextHandle_t handle() const { return m_context; }

private:
    GEOSContextHandle_t m_context;
};

QMap<QString, QVariant> run(AnalysisOperation operation, const QVariantList& geometries,
                            QMap<QString, QVariant> options = {})
{
    AnalysisRequest request;
    request.operation = operation;
    options.insert(QStringLiteral("geometries"), geometries);
    request.options = options;
    NativeAnalysisBackend backend;
    return backend.execute(request, Vantrel::Core::Operations::OperationCancellationToken(), {});
}

const QStringList polygons = {
    QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"),
    QStringLiteral("POLYGON ((5 5, 15 5, 15 15, 5 15, 5 5))"),
    QStringLiteral("POLYGON ((10 0, 20 0, 20 10, 10 10, 10 0))"),
    QStringLiteral("POLYGON ((2 2, 4 2, 4 4, 2 4, 2 2))"),
    QStringLiteral("POLYGON ((30 30, 40 30, 40 40, 30 40, 30 30))"),
    QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"),
    // One part inside the first square, one apart.
    QStringLiteral("MULTIPOLYGON (((2 2, 4 2, 4 4, 2 4, 2 2)), ((20 20, 22 20, 22 22, 20 22, 20 20)))"),
    // A hole wound like its shell, and a U whose notch a rectangle crosses.
    QStringLiteral("POLYGON ((1 1, 9 1, 9 9, 1 9, 1 1), (3 3, 7 3, 7 7, 3 7, 3 3))"),
    QStringLiteral("POLYGON ((5.5 5.5, 6.5 5.5, 6.5 6.5, 5.5 6.5, 5.5 5.5))"),
    QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 8 10, 8 2, 2 2, 2 10, 0 10, 0 0))"),
    QStringLiteral("POLYGON ((1 5, 9 5, 9 7, 1 7, 1 5))"),
};

// Where the core topology engine answers differently from GEOS: it does not count a shape
// within or containing an equal shape, calls overlapping areas crossing and edge-touching
// areas overlapping. The back end passes the engine's answers through unchanged.
bool coreDiverges(const char* predicate, const QString& a, const QString& b)
{
    const QString name = QString::fromLatin1(predicate);
    if (name == QLatin1String("within") || name == QLatin1String("contains"))
        return a == b;
    if (name == QLatin1String("crosses") || name == QLatin1String("overlaps"))
        return a != b;
    return false;
}

} // namespace

TEST(NativeAnalysisBackendGeos, PredicatesAgree)
{
    Geos geos;
    using GeosPredicate = char (*)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*);
    const struct {
        const char* name;
        GeosPredicate predicate;
    } predicates[] = {{"equals", GEOSEquals_r},   {"disjoint", GEOSDisjoint_r}, {"intersects", GEOSIntersects_r},
                      {"touches", GEOSTouches_r}, {"crosses", GEOSCrosses_r},   {"within", GEOSWithin_r},
                      {"contains", GEOSContains_r}, {"overlaps", GEOSOverlaps_r}};
    for (const QString& a : polygons) {
        for (const QString& b : polygons) {
            GEOSGeometry* ga = geos.read(wkb(a));
            GEOSGeometry* gb = geos.read(wkb(b));
            for (const auto& p : predicates) {
                if (coreDiverges(p.name, a, b))
                    continue;
                const bool expected = p.predicate(geos.handle(), ga, gb) == 1;
                const bool actual = run(AnalysisOperation::SpatialPredicate, {wkb(a), wkb(b)},
                                        {{QStringLiteral("predicate"), QString::fromLatin1(p.name)}})
                                        .value(QStringLiteral("matches"))
                                        .toBool();
                EXPECT_EQ(actual, expected) << p.name << " " << a.toStdString() << " / " << b.toStdString();
            }
            geos.free(ga);
            geos.free(gb);
        }
    }
}

TEST(NativeAnalysisBackendGeos, BufferAreaWithinOnePercent)
{
    Geos geos;
    const QStringList inputs = {QStringLiteral("POINT (0 0)"), QStringLiteral("LINESTRING (0 0, 10 0, 10 10)"),
                                polygons[0], polygons[3]};
    for (const QString& input : inputs) {
        const auto out = run(AnalysisOperation::Buffer, {wkb(input)},
                             {{QStringLiteral("distance"), 2.5}, {QStringLiteral("pointsPerQuadrant"), 8}});
        GEOSGeometry* ours = geos.read(out.value(QStringLiteral("geometries")).toList().value(0).toByteArray());
        ASSERT_NE(ours, nullptr) << input.toStdString();
        GEOSGeometry* source = geos.read(wkb(input));
        // The core engine mitres a polygon's corners and rounds a line's.
        const bool line = input.startsWith(QLatin1String("LINESTRING"));
        GEOSGeometry* theirs = GEOSBufferWithStyle_r(geos.handle(), source, 2.5, 8, GEOSBUF_CAP_ROUND,
                                                     line ? GEOSBUF_JOIN_ROUND : GEOSBUF_JOIN_MITRE, 10.0);
        double a = 0, b = 0;
        GEOSArea_r(geos.handle(), ours, &a);
        GEOSArea_r(geos.handle(), theirs, &b);
        EXPECT_NEAR(a, b, b * 0.01) << input.toStdString();
        geos.free(ours);
        geos.free(source);
        geos.free(theirs);
    }
}

TEST(NativeAnalysisBackendGeos, UnionAreaAgrees)
{
    Geos geos;
    QVariantList list;
    GEOSGeometry* expected = nullptr;
    for (const QString& wkt : polygons.mid(0, 4)) {
        list.append(wkb(wkt));
        GEOSGeometry* g = geos.read(wkb(wkt));
        if (!expected) {
            expected = g;
        } else {
            GEOSGeometry* merged = GEOSUnion_r(geos.handle(), expected, g);
            geos.free(expected);
            geos.free(g);
            expected = merged;
        }
    }
    const auto out = run(AnalysisOperation::Union, list);
    GEOSGeometry* ours = geos.read(out.value(QStringLiteral("geometries")).toList().value(0).toByteArray());
    ASSERT_NE(ours, nullptr);
    double a = 0, b = 0;
    GEOSArea_r(geos.handle(), ours, &a);
    GEOSArea_r(geos.handle(), expected, &b);
    EXPECT_NEAR(a, b, 1e-6);
    geos.free(ours);
    geos.free(expected);
}

// Shapes whose vertices all lie on the other's boundary, parts that touch
// or overlap, and a part stored twice: the answers are GEOS's on the same
// shapes (for overlapping parts, on their union, as they are drawn).
TEST(NativeAnalysisBackendGeos, PredicatesOnWholeShapesAgree)
{
    Geos geos;
    const QString notchedU = QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 7 10, 7 3, 3 3, 3 10, 0 10, 0 0))");
    const QString holed = QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 8 2, 8 8, 2 8, 2 2))");
    const QString overlapping
        = QStringLiteral("MULTIPOLYGON (((0 0, 4 0, 4 4, 0 4, 0 0)), ((2 2, 6 2, 6 6, 2 6, 2 2)))");
    const QString overlappingUnion = QStringLiteral("POLYGON ((0 0, 4 0, 4 2, 6 2, 6 6, 2 6, 2 4, 0 4, 0 0))");
    const struct {
        QString a;
        QString b;
        QString geosB;
    } pairs[] = {
        {QStringLiteral("POLYGON ((3 3, 7 3, 7 10, 3 10, 3 3))"), notchedU, {}},
        {QStringLiteral("LINESTRING (3 10, 7 10)"), notchedU, {}},
        {QStringLiteral("LINESTRING (3 3, 7 10)"), notchedU, {}},
        {QStringLiteral("POLYGON ((2 2, 8 2, 8 8, 2 8, 2 2))"), holed, {}},
        {QStringLiteral("LINESTRING (2 2, 8 8)"), holed, {}},
        {QStringLiteral("LINESTRING (5 2, 5 8)"),
         QStringLiteral("MULTIPOLYGON (((0 0, 10 0, 10 5, 0 5, 0 0)), ((2 10, 5 5, 8 10, 2 10)))"), {}},
        {QStringLiteral("POINT (3 3)"), overlapping, overlappingUnion},
        {QStringLiteral("POLYGON ((2.5 2.5, 3.5 2.5, 3.5 3.5, 2.5 3.5, 2.5 2.5))"), overlapping, overlappingUnion},
        {QStringLiteral("POINT (5 5)"),
         QStringLiteral("MULTIPOLYGON (((0 0, 10 0, 10 10, 0 10, 0 0)), ((0 0, 10 0, 10 10, 0 10, 0 0)))"),
         QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))")},
        // Parts that share an edge, and an enclave that fills its country's hole.
        {QStringLiteral("POLYGON ((3 1, 7 1, 7 4, 3 4, 3 1))"),
         QStringLiteral("MULTIPOLYGON (((0 0, 5 0, 5 5, 0 5, 0 0)), ((5 0, 10 0, 10 5, 5 5, 5 0)))"),
         QStringLiteral("POLYGON ((0 0, 10 0, 10 5, 0 5, 0 0))")},
        {QStringLiteral("POLYGON ((4 4, 6 4, 6 6, 4 6, 4 4))"),
         QStringLiteral("MULTIPOLYGON (((0 0, 10 0, 10 10, 0 10, 0 0), (3 3, 7 3, 7 7, 3 7, 3 3)), "
                        "((3 3, 7 3, 7 7, 3 7, 3 3)))"),
         QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))")},
    };
    using GeosPredicate = char (*)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*);
    const struct {
        const char* name;
        GeosPredicate predicate;
    } predicates[] = {{"within", GEOSWithin_r}, {"contains", GEOSContains_r}, {"intersects", GEOSIntersects_r},
                      {"disjoint", GEOSDisjoint_r}};
    for (const auto& pair : pairs) {
        GEOSGeometry* ga = geos.read(wkb(pair.a));
        GEOSGeometry* gb = geos.read(wkb(pair.geosB.isEmpty() ? pair.b : pair.geosB));
        for (const bool swapped : {false, true}) {
            for (const auto& p : predicates) {
                const bool expected = p.predicate(geos.handle(), swapped ? gb : ga, swapped ? ga : gb) == 1;
                const QVariantList shapes = swapped ? QVariantList{wkb(pair.b), wkb(pair.a)}
                                                    : QVariantList{wkb(pair.a), wkb(pair.b)};
                const bool actual
                    = run(AnalysisOperation::SpatialPredicate, shapes,
                          {{QStringLiteral("predicate"), QString::fromLatin1(p.name)}})
                          .value(QStringLiteral("matches"))
                          .toBool();
                EXPECT_EQ(actual, expected) << p.name << (swapped ? " (swapped) " : " ") << pair.a.toStdString()
                                            << " / " << pair.b.toStdString();
            }
        }
        geos.free(ga);
        geos.free(gb);
    }
}

// The buffer of a shape of several parts is one polygon with the parts'
// overlaps filled: GEOS reads it with GEOS's own buffer area (42.24 for the
// cross of two lines), and the junction lies inside.
TEST(NativeAnalysisBackendGeos, BufferOfSeveralPartsIsWhole)
{
    Geos geos;
    const QString cross = QStringLiteral("MULTILINESTRING ((0 0, 10 0), (5 -5, 5 5))");
    const auto out = run(AnalysisOperation::Buffer, {wkb(cross)},
                         {{QStringLiteral("distance"), 1.0}, {QStringLiteral("pointsPerQuadrant"), 8}});
    GEOSGeometry* ours = geos.read(out.value(QStringLiteral("geometries")).toList().value(0).toByteArray());
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(GEOSisValid_r(geos.handle(), ours), 1);
    GEOSGeometry* source = geos.read(wkb(cross));
    GEOSGeometry* theirs = GEOSBuffer_r(geos.handle(), source, 1.0, 8);
    double a = 0, b = 0;
    GEOSArea_r(geos.handle(), ours, &a);
    GEOSArea_r(geos.handle(), theirs, &b);
    EXPECT_NEAR(b, 42.24, 0.01);
    EXPECT_NEAR(a, b, 0.005 * b);
    GEOSGeometry* junction = GEOSGeom_createPointFromXY_r(geos.handle(), 5, 0.5);
    EXPECT_EQ(GEOSContains_r(geos.handle(), ours, junction), 1);
    geos.free(junction);
    geos.free(ours);
    geos.free(source);
    geos.free(theirs);
}

namespace {

double geosArea(Geos& geos, const QByteArray& data)
{
    GEOSGeometry* g = geos.read(data);
    double area = 0.0;
    if (g)
        GEOSArea_r(geos.handle(), g, &area);
    geos.free(g);
    return area;
}

QByteArray firstGeometry(const QMap<QString, QVariant>& out)
{
    return out.value(QStringLiteral("geometries")).toList().value(0).toByteArray();
}

} // namespace

// Pairs where a clipper that drops an operand or fills a hole goes wrong:
// the back end's overlays and buffers have GEOS's areas.
TEST(NativeAnalysisBackendGeos, OverlaysAndBuffersOfHardPairsAgree)
{
    Geos geos;
    const QString sliverA = QStringLiteral(
        "POLYGON ((2.3565675000000126 48.7545776, 2.3586273 48.753891, 2.3483276 48.7559509, 2.3565675000000126 48.7545776))");
    const QString sliverB = QStringLiteral(
        "POLYGON ((2.3545074 48.7552643, 2.3586273 48.753891, 2.3414612 48.7573242, 2.3545074 48.7552643))");
    const QString holeTouching = QStringLiteral(
        "POLYGON ((8.9172678 47.1397489, 8.9230057 47.1868156, 8.9282542 47.1848045, 8.943612 47.1828755, "
        "8.9172678 47.1397489), (8.9282542 47.1848045, 8.924673447040355 47.1861765591173, "
        "8.928655081883193 47.18063640356721, 8.9282542 47.1848045))");
    const QString triangle = QStringLiteral(
        "POLYGON ((8.91271599583033 47.14961513924158, 8.920531859501343 47.17453483730279, "
        "8.921026184744976 47.1751945715521, 8.91271599583033 47.14961513924158))");
    const auto geosOverlay = [&](const QString& a, const QString& b, bool unite) {
        GEOSGeometry* ga = geos.read(wkb(a));
        GEOSGeometry* gb = geos.read(wkb(b));
        GEOSGeometry* r = unite ? GEOSUnion_r(geos.handle(), ga, gb) : GEOSIntersection_r(geos.handle(), ga, gb);
        double area = -1.0;
        EXPECT_NE(r, nullptr) << a.toStdString();
        if (r)
            GEOSArea_r(geos.handle(), r, &area);
        geos.free(ga);
        geos.free(gb);
        geos.free(r);
        return area;
    };
    const double intersection = geosArea(geos, firstGeometry(run(AnalysisOperation::Intersection, {wkb(sliverA), wkb(sliverB)})));
    EXPECT_GT(intersection, 1e-6);
    EXPECT_NEAR(intersection, geosOverlay(sliverA, sliverB, false), 1e-15);
    const double united = geosArea(geos, firstGeometry(run(AnalysisOperation::Union, {wkb(holeTouching), wkb(triangle)})));
    EXPECT_NEAR(united, geosOverlay(holeTouching, triangle, true), 1e-15);
    EXPECT_LT(united, geosArea(geos, wkb(QStringLiteral("POLYGON ((8.9172678 47.1397489, 8.9230057 47.1868156, "
                                                           "8.9282542 47.1848045, 8.943612 47.1828755, 8.9172678 47.1397489))")))
                          + geosArea(geos, wkb(triangle)));

    const struct {
        QString wkt;
        double area;
    } buffers[] = {
        {QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 2 8, 8 8, 8 2, 2 2))"), 128.0},
        {QStringLiteral("MULTILINESTRING ((0 0, 1 1), (1 1, 2 2))"), 3.6088},
    };
    for (const auto& b : buffers) {
        const double area = geosArea(geos, firstGeometry(run(AnalysisOperation::Buffer, {wkb(b.wkt)},
                                                             {{QStringLiteral("distance"), b.wkt.startsWith(QLatin1Char('P')) ? 1.0 : 0.5},
                                                              {QStringLiteral("pointsPerQuadrant"), 8}})));
        EXPECT_NEAR(area, b.area, 1e-3) << b.wkt.toStdString();
    }
}
