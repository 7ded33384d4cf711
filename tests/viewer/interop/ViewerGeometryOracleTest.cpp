// The viewer's geometry C functions against GEOS and GDAL as oracles.
#include "viewer/interop/VantrelViewerGeometry.h"

#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <geos_c.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ring = std::vector<double>;

QString callText(const std::function<int(wchar_t*, int)>& call)
{
    const int length = call(nullptr, 0);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    call(buffer.data(), length + 1);
    return QString::fromWCharArray(buffer.data(), length);
}

Ring square(double x, double y, double size)
{
    return {x, y, x + size, y, x + size, y + size, x, y + size};
}

class Geos {
public:
    Geos()
        : m_context(GEOS_init_r())
    {
    }
    ~Geos() { GEOS_finish_r(m_context); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    GEOSContextHandle_t context() const { return m_context; }

    GEOSGeometry* ring(const std::vector<double>& xy) const
    {
        const unsigned count = static_cast<unsigned>(xy.size() / 2);
        GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(m_context, count + 1, 2);
        for (unsigned i = 0; i <= count; ++i) {
            const unsigned j = i % count;
            GEOSCoordSeq_setXY_r(m_context, sequence, i, xy[2 * j], xy[2 * j + 1]);
        }
        return GEOSGeom_createPolygon_r(m_context, GEOSGeom_createLinearRing_r(m_context, sequence), nullptr, 0);
    }

    // The area that a ring list covers under the even-odd rule (outer rings
    // and their holes, as the viewer's answer lists them).
    double ringListArea(const QJsonArray& rings) const
    {
        GEOSGeometry* covered = nullptr;
        for (const QJsonValue& ringValue : rings) {
            std::vector<double> xy;
            for (const QJsonValue& point : ringValue.toArray()) {
                xy.push_back(point.toObject().value(QLatin1String("x")).toDouble());
                xy.push_back(point.toObject().value(QLatin1String("y")).toDouble());
            }
            if (xy.size() >= 2 && xy[0] == xy[xy.size() - 2] && xy[1] == xy[xy.size() - 1])
                xy.resize(xy.size() - 2);
            if (xy.size() < 6)
                continue;
            GEOSGeometry* next = ring(xy);
            if (!covered) {
                covered = next;
                continue;
            }
            GEOSGeometry* combined = GEOSSymDifference_r(m_context, covered, next);
            GEOSGeom_destroy_r(m_context, covered);
            GEOSGeom_destroy_r(m_context, next);
            covered = combined;
        }
        return takeArea(covered);
    }

    double takeArea(GEOSGeometry* geometry) const
    {
        double area = 0.0;
        if (geometry) {
            GEOSArea_r(m_context, geometry, &area);
            GEOSGeom_destroy_r(m_context, geometry);
        }
        return area;
    }

private:
    GEOSContextHandle_t m_context;
};

QJsonArray jsonArray(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

class ViewerGeometryOracle : public ::testing::Test {
protected:
    void SetUp() override { m_viewer = VantrelViewer_Create(100, 100); }
    void TearDown() override { VantrelViewer_Destroy(m_viewer); }

    void* m_viewer = nullptr;
    Geos m_geos;
};

} // namespace

TEST_F(ViewerGeometryOracle, OverlaysHullsAndBuffersCoverWhatGeosCovers)
{
    struct Pair {
        const char* name;
        Ring a;
        Ring b;
    };
    const Pair pairs[] = {
        {"overlapping", square(0, 0, 10), square(5, 5, 10)},
        {"nested", square(0, 0, 10), square(2, 2, 4)},
        {"touching", square(0, 0, 10), square(10, 0, 10)},
        {"triangle over square", square(0, 0, 10), {-5, 2, 15, 2, 5, 20}},
        {"U and its notch", {0, 0, 10, 0, 10, 10, 7, 10, 7, 3, 3, 3, 3, 10, 0, 10}, {3, 3, 7, 3, 7, 10, 3, 10}},
        {"U and a square across its notch", {0, 0, 10, 0, 10, 10, 7, 10, 7, 3, 3, 3, 3, 10, 0, 10},
         {1, 5, 9, 5, 9, 7, 1, 7}},
        // Triangles that touch at a vertex, and two that meet in degrees.
        {"triangles touching at a vertex",
         {-3082.341164185524, 4522.216744441428, -1205.290491956383, 958.8756534762313, -1684.0647021355842,
          1304.9506960943622},
         {-481.8759722620623, -2952.07805618003, -1684.0647021355842, 1304.9506960943622, -798.3848875647835,
          664.7497975144586}},
        {"neighbouring triangles in degrees",
         {2.3648073000000016, 48.6611938, 2.3627472, 48.6618805, 2.3545074, 48.6687469},
         {2.3668671, 48.6605072, 2.3627472, 48.6618805, 2.4032593, 48.6639404}},
    };
    using Overlay = int (*)(void*, const double*, int, const double*, int, wchar_t*, int);
    using GeosOverlay = GEOSGeometry* (*)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*);
    const std::pair<Overlay, GeosOverlay> overlays[] = {
        {VantrelViewer_UnionPolygonsJson, GEOSUnion_r},
        {VantrelViewer_IntersectionPolygonsJson, GEOSIntersection_r},
        {VantrelViewer_DifferencePolygonsJson, GEOSDifference_r},
        {VantrelViewer_SymmetricalDifferencePolygonsJson, GEOSSymDifference_r},
    };
    for (const Pair& pair : pairs) {
        GEOSGeometry* a = m_geos.ring(pair.a);
        GEOSGeometry* b = m_geos.ring(pair.b);
        for (std::size_t i = 0; i < std::size(overlays); ++i) {
            const QString text = callText([&](wchar_t* buffer, int capacity) {
                return overlays[i].first(m_viewer, pair.a.data(), static_cast<int>(pair.a.size() / 2), pair.b.data(),
                                         static_cast<int>(pair.b.size() / 2), buffer, capacity);
            });
            const double expected = m_geos.takeArea(overlays[i].second(m_geos.context(), a, b));
            const double actual = m_geos.ringListArea(jsonArray(text));
            EXPECT_NEAR(actual, expected, std::max(1e-12, 1e-9 * expected)) << pair.name << " overlay " << i;
        }
        const QString hull = callText([&](wchar_t* buffer, int capacity) {
            return VantrelViewer_ConvexHullTwoPolygonsJson(m_viewer, pair.a.data(), static_cast<int>(pair.a.size() / 2),
                                                           pair.b.data(), static_cast<int>(pair.b.size() / 2), buffer,
                                                           capacity);
        });
        GEOSGeometry* both = GEOSUnion_r(m_geos.context(), a, b);
        const double hullArea = m_geos.takeArea(GEOSConvexHull_r(m_geos.context(), both));
        GEOSGeom_destroy_r(m_geos.context(), both);
        EXPECT_NEAR(m_geos.ringListArea(jsonArray(hull)), hullArea, 0.01 * hullArea) << pair.name;
        GEOSGeom_destroy_r(m_geos.context(), a);
        GEOSGeom_destroy_r(m_geos.context(), b);
    }
}

TEST_F(ViewerGeometryOracle, UnionOnListFillsOverlappingAndRepeatedPolygons)
{
    struct List {
        const char* name;
        std::vector<Ring> rings;
    };
    const List lists[] = {
        {"overlapping", {square(0, 0, 4), square(2, 2, 4)}},
        {"repeated", {square(0, 0, 10), square(0, 0, 10)}},
        {"repeated and overlapping", {square(0, 0, 4), square(0, 0, 4), square(2, 2, 4)}},
    };
    for (const List& list : lists) {
        std::vector<double> xy;
        std::vector<int> counts;
        GEOSGeometry* expected = nullptr;
        for (const Ring& ring : list.rings) {
            xy.insert(xy.end(), ring.begin(), ring.end());
            counts.push_back(static_cast<int>(ring.size() / 2));
            GEOSGeometry* next = m_geos.ring(ring);
            if (!expected) {
                expected = next;
                continue;
            }
            GEOSGeometry* merged = GEOSUnion_r(m_geos.context(), expected, next);
            GEOSGeom_destroy_r(m_geos.context(), expected);
            GEOSGeom_destroy_r(m_geos.context(), next);
            expected = merged;
        }
        const QString text = callText([&](wchar_t* buffer, int capacity) {
            return VantrelViewer_UnionPolygonsOnListJson(m_viewer, xy.data(), counts.data(),
                                                         static_cast<int>(counts.size()), buffer, capacity);
        });
        EXPECT_NEAR(m_geos.ringListArea(jsonArray(text)), m_geos.takeArea(expected), 1e-9) << list.name;
    }
}

TEST_F(ViewerGeometryOracle, BufferLayersMatchGeosBuffers)
{
    const auto lastShapeArea = [this] {
        const QString wkt = callText([&](wchar_t* buffer, int capacity) {
            return VantrelViewer_WriteLayerLastShapeWkt(m_viewer, 0, buffer, capacity);
        });
        OGRGeometry* geometry = nullptr;
        const QByteArray utf8 = wkt.toUtf8();
        if (OGRGeometryFactory::createFromWkt(utf8.constData(), nullptr, &geometry) != OGRERR_NONE)
            return -1.0;
        const double area = geometry->toPolygon()->get_Area();
        OGRGeometryFactory::destroyGeometry(geometry);
        return area;
    };
    // A polygon is offset by the distance with mitred corners.
    const Ring ring = square(0, 0, 10);
    GEOSGeometry* polygon = m_geos.ring(ring);
    const double offset = m_geos.takeArea(
        GEOSBufferWithStyle_r(m_geos.context(), polygon, 2.0, 16, GEOSBUF_CAP_ROUND, GEOSBUF_JOIN_MITRE, 5.0));
    GEOSGeom_destroy_r(m_geos.context(), polygon);
    ASSERT_EQ(VantrelViewer_AddPolygonBufferLayer(m_viewer, nullptr, ring.data(), 4, 2.0, 16, nullptr), 0);
    EXPECT_NEAR(lastShapeArea(), offset, 0.01 * offset);

    // A point becomes a circle of 4 x segments vertices.
    GEOSGeometry* point = GEOSGeom_createPointFromXY_r(m_geos.context(), 3, 4);
    const double circle = m_geos.takeArea(GEOSBuffer_r(m_geos.context(), point, 5.0, 16));
    GEOSGeom_destroy_r(m_geos.context(), point);
    ASSERT_EQ(VantrelViewer_AddPointBufferLayer(m_viewer, nullptr, 3, 4, 5.0, 16, nullptr), 0);
    EXPECT_NEAR(lastShapeArea(), circle, 0.01 * circle);
}

TEST_F(ViewerGeometryOracle, RelationPredicatesAgreeWithGeos)
{
    // `differs` names the predicates whose engine rules depart from DE-9IM on
    // purpose (identical shapes are not within each other, touching shapes of
    // one type overlap, crossing polylines also touch, overlapping polygons
    // cross); there the engine's documented answer is checked instead.
    struct Pair {
        const char* name;
        const char* left;
        const char* right;
        QStringList differs;
        // GEOS's reading of `right` when the engine's reads differently
        // (overlapping parts: their union).
        const char* geosRight = nullptr;
    };
    const char* const notchedU = "POLYGON ((0 0, 10 0, 10 10, 7 10, 7 3, 3 3, 3 10, 0 10, 0 0))";
    const char* const holed = "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 8 2, 8 8, 2 8, 2 2))";
    const Pair pairs[] = {
        {"identical", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))",
         {QStringLiteral("within"), QStringLiteral("contains")}},
        {"disjoint", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "POLYGON ((20 20, 30 20, 30 30, 20 30, 20 20))", {}},
        {"touching", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "POLYGON ((10 0, 20 0, 20 10, 10 10, 10 0))",
         {QStringLiteral("overlap")}},
        {"nested", "POLYGON ((2 2, 4 2, 4 4, 2 4, 2 2))", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", {}},
        {"overlapping", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", "POLYGON ((5 5, 15 5, 15 15, 5 15, 5 5))",
         {QStringLiteral("cross")}},
        {"crossing lines", "LINESTRING (0 0, 10 10)", "LINESTRING (0 10, 10 0)",
         {QStringLiteral("touch"), QStringLiteral("overlap")}},
        {"a U's notch", "POLYGON ((3 3, 7 3, 7 10, 3 10, 3 3))", notchedU, {QStringLiteral("overlap")}},
        {"line across a U's mouth", "LINESTRING (3 10, 7 10)", notchedU, {}},
        {"line from a U's notch corner to its mouth", "LINESTRING (3 3, 7 10)", notchedU, {}},
        {"square filling a hole", "POLYGON ((2 2, 8 2, 8 8, 2 8, 2 2))", holed, {QStringLiteral("overlap")}},
        {"line across a hole", "LINESTRING (2 2, 8 8)", holed, {}},
        // The function takes one POLYGON holding every ring of the parts.
        {"line through the touch point of two parts", "LINESTRING (5 2, 5 8)",
         "POLYGON ((0 0, 10 0, 10 5, 0 5, 0 0), (2 10, 5 5, 8 10, 2 10))", {QStringLiteral("cross")},
         "MULTIPOLYGON (((0 0, 10 0, 10 5, 0 5, 0 0)), ((2 10, 5 5, 8 10, 2 10)))"},
        {"point in overlapping parts", "POINT (3 3)", "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0), (2 2, 6 2, 6 6, 2 6, 2 2))",
         {}, "POLYGON ((0 0, 4 0, 4 2, 6 2, 6 6, 2 6, 2 4, 0 4, 0 0))"},
        {"point in a repeated square", "POINT (5 5)",
         "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (0 0, 10 0, 10 10, 0 10, 0 0))", {},
         "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"},
        {"square across an edge that two parts share", "POLYGON ((3 1, 7 1, 7 4, 3 4, 3 1))",
         "POLYGON ((0 0, 5 0, 5 5, 0 5, 0 0), (5 0, 10 0, 10 5, 5 5, 5 0))", {QStringLiteral("cross")},
         "POLYGON ((0 0, 10 0, 10 5, 0 5, 0 0))"},
        {"square in an enclave that fills a hole", "POLYGON ((4 4, 6 4, 6 6, 4 6, 4 4))",
         "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (3 3, 7 3, 7 7, 3 7, 3 3), (3 3, 7 3, 7 7, 3 7, 3 3))", {},
         "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"},
    };
    GEOSWKTReader* reader = GEOSWKTReader_create_r(m_geos.context());
    for (const Pair& pair : pairs) {
        const std::wstring left = QString::fromLatin1(pair.left).toStdWString();
        const std::wstring right = QString::fromLatin1(pair.right).toStdWString();
        const QJsonObject report = QJsonDocument::fromJson(callText([&](wchar_t* buffer, int capacity) {
                                                               return VantrelViewer_EvaluateSpatialRelationJson(
                                                                   m_viewer, left.c_str(), right.c_str(), buffer,
                                                                   capacity);
                                                           }).toUtf8())
                                       .object();
        GEOSGeometry* a = GEOSWKTReader_read_r(m_geos.context(), reader, pair.left);
        GEOSGeometry* b = GEOSWKTReader_read_r(m_geos.context(), reader, pair.geosRight ? pair.geosRight : pair.right);
        using Predicate = char (*)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*);
        const std::pair<const char*, Predicate> predicates[] = {
            {"equality", GEOSEquals_r},   {"disjoint", GEOSDisjoint_r}, {"intersect", GEOSIntersects_r},
            {"touch", GEOSTouches_r},     {"within", GEOSWithin_r},     {"contains", GEOSContains_r},
            {"overlap", GEOSOverlaps_r},  {"cross", GEOSCrosses_r},
        };
        for (const auto& [key, predicate] : predicates) {
            const bool geos = predicate(m_geos.context(), a, b) == 1;
            const bool engine = report.value(QLatin1String(key)).toBool();
            if (pair.differs.contains(QLatin1String(key)))
                EXPECT_NE(engine, geos) << pair.name << " " << key;
            else
                EXPECT_EQ(engine, geos) << pair.name << " " << key;
        }
        EXPECT_TRUE(report.value(QLatin1String("leftValid")).toBool()) << pair.name;
        GEOSGeom_destroy_r(m_geos.context(), a);
        GEOSGeom_destroy_r(m_geos.context(), b);
    }
    GEOSWKTReader_destroy_r(m_geos.context(), reader);
}

TEST_F(ViewerGeometryOracle, CodecsAgreeWithOgrByteForByte)
{
    const double xy[] = {0, 0, 10, 0, 10, 10, 0, 10, 2, 2, 4, 2, 4, 4, 2, 4};
    const int counts[] = {4, 4};
    std::vector<unsigned char> ours(static_cast<std::size_t>(
        VantrelViewer_WriteWkbPolygon(m_viewer, xy, counts, 2, nullptr, 0)));
    ASSERT_FALSE(ours.empty());
    VantrelViewer_WriteWkbPolygon(m_viewer, xy, counts, 2, ours.data(), static_cast<int>(ours.size()));
    const QString wkt = callText([&](wchar_t* buffer, int capacity) {
        return VantrelViewer_WriteWktPolygon(m_viewer, xy, counts, 2, buffer, capacity);
    });
    OGRGeometry* geometry = nullptr;
    const QByteArray utf8 = wkt.toUtf8();
    ASSERT_EQ(OGRGeometryFactory::createFromWkt(utf8.constData(), nullptr, &geometry), OGRERR_NONE);
    std::vector<unsigned char> theirs(static_cast<std::size_t>(geometry->WkbSize()));
    geometry->exportToWkb(wkbNDR, theirs.data(), wkbVariantOldOgc);
    EXPECT_EQ(ours, theirs);

    // And back: OGR's WKB of a line reads to the same points.
    OGRLineString line;
    line.addPoint(1.5, -2.25);
    line.addPoint(3, 4);
    std::vector<unsigned char> lineWkb(static_cast<std::size_t>(line.WkbSize()));
    line.exportToWkb(wkbNDR, lineWkb.data(), wkbVariantOldOgc);
    EXPECT_EQ(callText([&](wchar_t* buffer, int capacity) {
                  return VantrelViewer_ReadWkbLineStringJson(m_viewer, lineWkb.data(), static_cast<int>(lineWkb.size()),
                                                             buffer, capacity);
              }),
              QStringLiteral(R"([{"x":1.5,"y":-2.25},{"x":3,"y":4}])"));
    OGRGeometryFactory::destroyGeometry(geometry);
}

TEST_F(ViewerGeometryOracle, CoordinateSystemsAgreeWithGdal)
{
    const QJsonObject lookup = QJsonDocument::fromJson(callText([](wchar_t* buffer, int capacity) {
                                                           return VantrelViewer_CoordinateSystemFromEpsgJson(
                                                               4326, buffer, capacity);
                                                       }).toUtf8())
                                   .object();
    OGRSpatialReference reference;
    ASSERT_EQ(reference.importFromEPSG(4326), OGRERR_NONE);
    char* wkt = nullptr;
    reference.exportToWkt(&wkt);
    EXPECT_EQ(lookup.value(QLatin1String("srText")).toString(), QString::fromUtf8(wkt));
    CPLFree(wkt);

    QProcess transform;
    transform.start(QStringLiteral("gdaltransform"),
                    {QStringLiteral("-s_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-t_srs"),
                     QStringLiteral("EPSG:3857")});
    ASSERT_TRUE(transform.waitForStarted(-1));
    transform.write("10 20\n");
    transform.closeWriteChannel();
    ASSERT_TRUE(transform.waitForFinished(-1));
    const QStringList numbers = QString::fromUtf8(transform.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_GE(numbers.size(), 2);
    double x = 0;
    double y = 0;
    ASSERT_TRUE(VantrelViewer_TransformPoint(4326, 3857, 10, 20, &x, &y));
    EXPECT_NEAR(x, numbers[0].toDouble(), 1e-3);
    EXPECT_NEAR(y, numbers[1].toDouble(), 1e-3);
}

TEST_F(ViewerGeometryOracle, HostTextNeverOpensFilesOrUrls)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("crs.wkt"));
    OGRSpatialReference reference;
    reference.importFromEPSG(4326);
    char* wkt = nullptr;
    reference.exportToWkt(&wkt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wkt);
    file.close();
    CPLFree(wkt);

    const std::wstring widePath = path.toStdWString();
    EXPECT_EQ(callText([&](wchar_t* buffer, int capacity) {
                  return VantrelViewer_GetCoordinateSystemInfoJson(m_viewer, widePath.c_str(), buffer, capacity);
              }),
              QStringLiteral(R"({"error":"CRS lookup returned no result"})"));

    LoopbackHttpServer server([&](const QByteArray&, const QByteArray&, QTcpSocket& socket) {
        LoopbackHttpServer::reply(socket, 200, QByteArray("GEOGCS[\"x\"]"));
        return true;
    });
    const std::wstring url = server.url(QStringLiteral("/x")).toString().toStdWString();
    const QString info = callText([&](wchar_t* buffer, int capacity) {
        return VantrelViewer_GetCoordinateSystemInfoJson(m_viewer, url.c_str(), buffer, capacity);
    });
    EXPECT_EQ(info, QStringLiteral(R"({"error":"CRS lookup returned no result"})"));
    const QString byAuthority = callText([&](wchar_t* buffer, int capacity) {
        return VantrelViewer_CoordinateSystemFromAuthorityJson(url.c_str(), 1, buffer, capacity);
    });
    EXPECT_TRUE(byAuthority.contains(QStringLiteral("\"found\":false"))) << byAuthority.toStdString();
    EXPECT_EQ(server.requests(), 0);
}
