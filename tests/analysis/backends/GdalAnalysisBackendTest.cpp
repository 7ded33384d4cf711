#include "analysis/backends/GdalAnalysisBackend.h"

#include "../support/AnalysisTestSupport.h"
#include "GdalFixtures.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "core/foundation/serialization/GisWkbReader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <ogr_geometry.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::GdalFixtures;
using Vantrel::Analysis::Testing::ProgressRecorder;
using Vantrel::Analysis::Testing::wkb;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

namespace {

using Op = AnalysisOperation;
using Options = QMap<QString, QVariant>;

class GdalAnalysisBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures = new GdalFixtures(); }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    static QMap<QString, QVariant> run(Op operation, const QString& source, const Options& options = {},
                                       const std::function<void(const AnalysisProgress&)>& progress = {},
                                       const OperationCancellationToken& token = OperationCancellationToken())
    {
        AnalysisRequest request;
        request.operation = operation;
        request.source = source;
        request.options = options;
        GdalAnalysisBackend backend;
        return backend.execute(request, token, progress);
    }

    static std::string errorOf(Op operation, const QString& source, const Options& options = {})
    {
        try {
            run(operation, source, options);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    static QStringList names(const QMap<QString, QVariant>& output)
    {
        QStringList out;
        for (const QVariant& row : output.value(QStringLiteral("rows")).toList())
            out.append(row.toMap().value(QStringLiteral("name")).toString());
        return out;
    }

    static GdalFixtures* fixtures;
};

GdalFixtures* GdalAnalysisBackendTest::fixtures = nullptr;

QStringList geoJsonNames(const QString& json)
{
    QStringList out;
    for (const QJsonValue& feature : QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("features")).toArray())
        out.append(feature.toObject().value(QLatin1String("properties")).toObject().value(QLatin1String("name")).toString());
    return out;
}

// A polygon WKB whose ring count claims 2^31 rings.
QByteArray hugeRingCount()
{
    QByteArray data = wkb(QStringLiteral("POLYGON ((0 0, 1 0, 1 1, 0 0))"));
    const quint32 count = 0x80000000u;
    qToLittleEndian(count, data.data() + 5);
    return data;
}

} // namespace

TEST_F(GdalAnalysisBackendTest, Capability)
{
    const auto capability = GdalAnalysisBackend().capability();
    EXPECT_EQ(capability.backend, AnalysisBackend::Gdal);
    EXPECT_EQ(capability.operations, (QList<Op>{Op::AttributeFilter, Op::SpatialFilter, Op::SpatialPredicate,
                                                Op::Reproject, Op::Validate}));
    EXPECT_EQ(capability.inputKinds, (QList<AnalysisInputKind>{AnalysisInputKind::VectorFile,
                                                               AnalysisInputKind::GeoParquet}));
    EXPECT_TRUE(capability.supportsRemote);
    EXPECT_FALSE(capability.supportsPredicatePushdown);
    EXPECT_TRUE(capability.supportsProjectionPushdown);
}

TEST_F(GdalAnalysisBackendTest, Failures)
{
    const QString places = fixtures->placesGpkg();
    const QByteArray square = wkb(QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"));
    const struct Case {
        const char* name;
        Op operation;
        QString source;
        Options options;
        std::string message;
    } cases[] = {
        {"blank source", Op::AttributeFilter, QStringLiteral("  \t "), {},
         "GDAL analysis requires a source path or URI."},
        {"layer index", Op::AttributeFilter, places, {{QStringLiteral("layerIndex"), 5}},
         "GDAL source does not contain layer index 5."},
        // GeoPackage accepts any filter text and fails later; OGR's own SQL refuses it at once.
        {"bad where", Op::AttributeFilter, fixtures->placesShp(),
         {{QStringLiteral("where"), QStringLiteral("nope >>> 1")}},
         "GDAL rejected the attribute filter: nope >>> 1"},
        {"three-value extent", Op::SpatialFilter, places, {{QStringLiteral("extent"), QVariantList{0, 0, 1}}},
         "GDAL extent must be [xmin, ymin, xmax, ymax]."},
        {"truncated predicate geometry", Op::SpatialPredicate, places, {{QStringLiteral("geometry"), square.left(20)}},
         "The GDAL geometry filter contains invalid WKB."},
        {"huge ring count", Op::SpatialPredicate, places, {{QStringLiteral("geometry"), hugeRingCount()}},
         "The GDAL geometry filter contains invalid WKB."},
        {"text geometry", Op::SpatialPredicate, places,
         {{QStringLiteral("geometry"), QString::fromLatin1(square.toHex())}},
         "The GDAL geometry filter contains invalid WKB."},
        {"missing geometry", Op::SpatialPredicate, places, {}, "The GDAL geometry filter contains invalid WKB."},
        {"unknown predicate", Op::SpatialPredicate, places,
         {{QStringLiteral("geometry"), square}, {QStringLiteral("predicate"), QStringLiteral("Near")}},
         "Unsupported GDAL spatial predicate: near"},
        {"reproject without target", Op::Reproject, places, {}, "GDAL Reproject requires targetEpsg."},
        {"reproject bad code", Op::Reproject, places, {{QStringLiteral("targetEpsg"), 999999}},
         "GDAL could not resolve source or target coordinate system."},
        {"reproject without crs", Op::Reproject, fixtures->noCrsShp(), {{QStringLiteral("targetEpsg"), 3857}},
         "GDAL could not resolve source or target coordinate system."},
        {"multipoint layer", Op::AttributeFilter, fixtures->multiPointGpkg(), {},
         "MULTIPOINT WKB is not supported yet."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.operation, c.source, c.options), c.message) << c.name;

    const std::string missing = errorOf(Op::AttributeFilter, fixtures->path(QStringLiteral("missing.gpkg")));
    EXPECT_EQ(missing.rfind("GDAL could not open the vector source: " +
                                fixtures->path(QStringLiteral("missing.gpkg")).toStdString() + " (",
                            0),
              0u)
        << missing;
}

TEST_F(GdalAnalysisBackendTest, SourceIsUsedUntrimmed)
{
    const std::string error = errorOf(Op::AttributeFilter, QLatin1Char(' ') + fixtures->placesGpkg());
    EXPECT_EQ(error.rfind("GDAL could not open the vector source:  /", 0), 0u) << error;
}

TEST_F(GdalAnalysisBackendTest, AllRowsWithTypedAttributes)
{
    const auto out = run(Op::AttributeFilter, fixtures->placesGpkg());
    EXPECT_EQ(out.value(QStringLiteral("source")).toString(), fixtures->placesGpkg());
    EXPECT_EQ(out.value(QStringLiteral("layerIndex")).toInt(), 0);
    EXPECT_EQ(out.value(QStringLiteral("columns")).toStringList(),
              (QStringList{QStringLiteral("name"), QStringLiteral("pop"), QStringLiteral("ratio"),
                           QStringLiteral("big")}));
    // The feature without geometry is dropped.
    EXPECT_EQ(names(out), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Delta"),
                                      QStringLiteral("Echo")}));
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 4);
    EXPECT_FALSE(out.contains(QStringLiteral("valid")));
    const QVariantList rows = out.value(QStringLiteral("rows")).toList();
    const QMap<QString, QVariant> alpha = rows[0].toMap();
    EXPECT_EQ(alpha.value(QStringLiteral("pop")).metaType().id(), QMetaType::Int);
    EXPECT_EQ(alpha.value(QStringLiteral("ratio")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(alpha.value(QStringLiteral("big")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(alpha.value(QStringLiteral("big")).toLongLong(), 5000000000LL);
    EXPECT_EQ(alpha.value(QStringLiteral("name")).metaType().id(), QMetaType::QString);
    const QMap<QString, QVariant> bravo = rows[1].toMap();
    ASSERT_TRUE(bravo.contains(QStringLiteral("pop")));
    EXPECT_FALSE(bravo.value(QStringLiteral("pop")).isValid());
    const QByteArray first = out.value(QStringLiteral("geometries")).toList()[0].toByteArray();
    EXPECT_EQ(first, wkb(QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))")));
}

TEST_F(GdalAnalysisBackendTest, FiltersMatchOgr2ogr)
{
    const struct {
        const char* where;
        QVariantList extent;
        QStringList spat;
    } cases[] = {
        {"pop > 3", {}, {}},
        {"", {-1, -1, 6, 6}, {QStringLiteral("-spat"), QStringLiteral("-1"), QStringLiteral("-1"),
                              QStringLiteral("6"), QStringLiteral("6")}},
        {"ratio < 4", {0, 0, 60, 60}, {QStringLiteral("-spat"), QStringLiteral("0"), QStringLiteral("0"),
                                       QStringLiteral("60"), QStringLiteral("60")}},
        {"name = 'nobody'", {}, {}},
    };
    int n = 0;
    for (const QString& source : {fixtures->placesGpkg(), fixtures->placesShp()}) {
        for (const auto& c : cases) {
            Options options;
            QStringList arguments = c.spat;
            if (*c.where) {
                options.insert(QStringLiteral("where"), QString::fromLatin1(c.where));
                arguments += {QStringLiteral("-where"), QString::fromLatin1(c.where)};
            }
            if (!c.extent.isEmpty())
                options.insert(QStringLiteral("extent"), c.extent);
            const QString reference = Testing::ogrToGeoJson(
                source, arguments, fixtures->path(QStringLiteral("ref%1.geojson").arg(n++)));
            QStringList expected = geoJsonNames(reference);
            expected.removeAll(QStringLiteral("Charlie")); // no geometry
            EXPECT_EQ(names(run(Op::AttributeFilter, source, options)), expected) << source.toStdString() << c.where;
        }
    }
}

TEST_F(GdalAnalysisBackendTest, ColumnsAndLimit)
{
    auto out = run(Op::AttributeFilter, fixtures->placesGpkg(),
                   {{QStringLiteral("columns"), QStringList{QStringLiteral("RATIO"), QStringLiteral("Name"),
                                                            QStringLiteral("missing")}},
                    {QStringLiteral("limit"), 1}});
    EXPECT_EQ(out.value(QStringLiteral("columns")).toStringList(),
              (QStringList{QStringLiteral("name"), QStringLiteral("ratio")}));
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 1);
    EXPECT_EQ(out.value(QStringLiteral("rows")).toList()[0].toMap().keys(),
              (QStringList{QStringLiteral("name"), QStringLiteral("ratio")}));
    out = run(Op::AttributeFilter, fixtures->placesGpkg(), {{QStringLiteral("limit"), -5}});
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 4);
}

TEST_F(GdalAnalysisBackendTest, EmptyLayer)
{
    for (const Op op : {Op::AttributeFilter, Op::Validate, Op::SpatialPredicate}) {
        const auto out = run(op, fixtures->emptyGpkg(),
                             {{QStringLiteral("columns"), QStringList{QStringLiteral("name")}},
                              {QStringLiteral("geometry"), wkb(QStringLiteral("POINT (1 1)"))},
                              {QStringLiteral("predicate"), QStringLiteral("unknown")}});
        EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 0);
        EXPECT_TRUE(out.value(QStringLiteral("rows")).toList().isEmpty());
        EXPECT_EQ(out.value(QStringLiteral("columns")).toStringList(), QStringList{QStringLiteral("name")});
        if (op == Op::Validate) {
            EXPECT_TRUE(out.value(QStringLiteral("valid")).toList().isEmpty());
            EXPECT_TRUE(out.value(QStringLiteral("allValid")).toBool());
        }
    }
}

TEST_F(GdalAnalysisBackendTest, PredicatesAgreeWithOgr)
{
    const QString probeWkt = QStringLiteral("POLYGON ((8 8, 25 8, 25 25, 8 25, 8 8))");
    std::unique_ptr<OGRGeometry> probe;
    {
        OGRGeometry* g = nullptr;
        const QByteArray text = probeWkt.toLatin1();
        OGRGeometryFactory::createFromWkt(text.constData(), nullptr, &g);
        probe.reset(g);
    }
    const auto all = run(Op::AttributeFilter, fixtures->placesGpkg());
    const QStringList allNames = names(all);
    const QVariantList allGeometries = all.value(QStringLiteral("geometries")).toList();
    using OgrTest = OGRBoolean (OGRGeometry::*)(const OGRGeometry*) const;
    const struct {
        const char* name;
        OgrTest test;
    } predicates[] = {{"intersects", &OGRGeometry::Intersects}, {"contains", &OGRGeometry::Contains},
                      {"within", &OGRGeometry::Within},         {"touches", &OGRGeometry::Touches},
                      {"disjoint", &OGRGeometry::Disjoint},     {"equals", &OGRGeometry::Equals},
                      {"crosses", &OGRGeometry::Crosses},       {"overlaps", &OGRGeometry::Overlaps}};
    for (const auto& p : predicates) {
        QStringList expected;
        for (qsizetype i = 0; i < allNames.size(); ++i) {
            if (allNames[i] == QLatin1String("Delta"))
                continue; // invalid bow-tie: GEOS refuses to evaluate it
            OGRGeometry* g = nullptr;
            const QByteArray bytes = allGeometries[i].toByteArray();
            OGRGeometryFactory::createFromWkb(bytes.constData(), nullptr, &g, bytes.size());
            if ((g->*(p.test))(probe.get()))
                expected.append(allNames[i]);
            OGRGeometryFactory::destroyGeometry(g);
        }
        QStringList actual = names(run(Op::SpatialPredicate, fixtures->placesGpkg(),
                                       {{QStringLiteral("geometry"), wkb(probeWkt)},
                                        {QStringLiteral("predicate"), QString::fromLatin1(p.name).toUpper()}}));
        actual.removeAll(QStringLiteral("Delta"));
        // The core engine calls overlapping areas crossing (see the native back end's GEOS test).
        if (QLatin1String(p.name) == QLatin1String("crosses"))
            expected = {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Echo")};
        EXPECT_EQ(actual, expected) << p.name;
    }
}

TEST_F(GdalAnalysisBackendTest, DisjointTestsEveryFeature)
{
    const auto out = run(Op::SpatialPredicate, fixtures->placesGpkg(),
                         {{QStringLiteral("geometry"), wkb(QStringLiteral("POINT (100 80)"))},
                          {QStringLiteral("predicate"), QStringLiteral("disjoint")}});
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 4);
}

TEST_F(GdalAnalysisBackendTest, ReprojectMatchesOgr2ogr)
{
    const auto out = run(Op::Reproject, fixtures->placesGpkg(), {{QStringLiteral("targetEpsg"), 3857},
                                                                 {QStringLiteral("where"), QStringLiteral("pop = 100")}});
    EXPECT_EQ(out.value(QStringLiteral("targetEpsg")).toInt(), 3857);
    const QString reference = Testing::ogrToGeoJson(
        fixtures->placesGpkg(),
        {QStringLiteral("-t_srs"), QStringLiteral("EPSG:3857"), QStringLiteral("-where"), QStringLiteral("pop = 100"),
         QStringLiteral("-lco"), QStringLiteral("COORDINATE_PRECISION=6")},
        fixtures->path(QStringLiteral("reprojected.geojson")));
    const QJsonArray ring = QJsonDocument::fromJson(reference.toUtf8())
                                .object()
                                .value(QLatin1String("features"))
                                .toArray()[0]
                                .toObject()
                                .value(QLatin1String("geometry"))
                                .toObject()
                                .value(QLatin1String("coordinates"))
                                .toArray()[0]
                                .toArray();
    const auto polygon = Vantrel::Core::Serialization::Wkb::GisWkbReader::readPolygon(
        out.value(QStringLiteral("geometries")).toList()[0].toByteArray());
    ASSERT_EQ(polygon.parts()[0].size(), ring.size());
    for (qsizetype i = 0; i < ring.size(); ++i) {
        EXPECT_NEAR(polygon.parts()[0][i].x(), ring[i].toArray()[0].toDouble(), 1e-3);
        EXPECT_NEAR(polygon.parts()[0][i].y(), ring[i].toArray()[1].toDouble(), 1e-3);
    }
}

TEST_F(GdalAnalysisBackendTest, ValidateWithAndWithoutRepair)
{
    for (const bool fix : {false, true}) {
        const auto out = run(Op::Validate, fixtures->placesGpkg(), {{QStringLiteral("fixInvalid"), fix}});
        EXPECT_EQ(out.value(QStringLiteral("valid")).toList(), (QVariantList{true, true, false, true}));
        EXPECT_FALSE(out.value(QStringLiteral("allValid")).toBool());
        const QByteArray delta = out.value(QStringLiteral("geometries")).toList()[2].toByteArray();
        const QByteArray original = wkb(QStringLiteral("POLYGON ((40 0, 50 10, 50 0, 40 10, 40 0))"));
        if (fix)
            EXPECT_NE(delta, original);
        else
            EXPECT_EQ(delta, original);
    }
}

TEST_F(GdalAnalysisBackendTest, Progress)
{
    ProgressRecorder recorder;
    run(Op::AttributeFilter, fixtures->placesGpkg(), {{QStringLiteral("where"), QStringLiteral("name <> 'Charlie'")}},
        recorder.callback());
    ASSERT_GE(recorder.reports.size(), 2);
    EXPECT_EQ(recorder.reports[0].percent, 15);
    EXPECT_EQ(recorder.reports[0].message, QStringLiteral("Opening GDAL vector source."));
    EXPECT_GE(recorder.reports[1].percent, 20);
    EXPECT_EQ(recorder.reports.last().percent, 95);
    EXPECT_EQ(recorder.reports.last().message, QStringLiteral("Reading GDAL feature 4 of approximately 4."));
    for (const auto& report : recorder.reports) {
        EXPECT_EQ(report.stage, AnalysisProgressStage::Executing);
        EXPECT_EQ(report.backend, AnalysisBackend::Gdal);
    }

    // The feature without geometry counts in the estimate but not in the rows: 95 is never reached.
    ProgressRecorder unfiltered;
    run(Op::AttributeFilter, fixtures->placesGpkg(), {}, unfiltered.callback());
    EXPECT_EQ(unfiltered.percents(), (QList<int>{15, 35, 50, 65, 80}));
}

TEST_F(GdalAnalysisBackendTest, CancelledAfterAFeature)
{
    OperationCancellationSource source;
    try {
        run(Op::AttributeFilter, fixtures->placesGpkg(), {},
            [&](const AnalysisProgress& progress) {
                if (progress.percent >= 20)
                    source.cancel();
            },
            source.token());
        FAIL() << "not cancelled";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "GDAL analysis was cancelled.");
    }
}
