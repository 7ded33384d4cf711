#include "analysis/backends/NativeAnalysisBackend.h"

#include "../support/AnalysisTestSupport.h"
#include "core/foundation/operations/OperationCancellationSource.h"
#include "core/foundation/serialization/GisWkbReader.h"
#include "core/foundation/shapes/GisShapePoint.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Vantrel::Analysis;
using Vantrel::Analysis::Testing::ProgressRecorder;
using Vantrel::Analysis::Testing::wkb;
using Vantrel::Core::Operations::OperationCancellationSource;
using Vantrel::Core::Operations::OperationCancellationToken;

namespace {

using Op = AnalysisOperation;

AnalysisRequest request(Op operation, const QStringList& wkts, QMap<QString, QVariant> options = {})
{
    AnalysisRequest r;
    r.operation = operation;
    QVariantList list;
    for (const QString& wkt : wkts)
        list.append(wkb(wkt));
    if (!wkts.isEmpty())
        options.insert(QStringLiteral("geometries"), list);
    r.options = options;
    return r;
}

QMap<QString, QVariant> run(const AnalysisRequest& r, const std::function<void(const AnalysisProgress&)>& progress = {},
                            const OperationCancellationToken& token = OperationCancellationToken())
{
    NativeAnalysisBackend backend;
    return backend.execute(r, token, progress);
}

std::string errorOf(const AnalysisRequest& r)
{
    try {
        run(r);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

const QString square = QStringLiteral("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))");
const QString farSquare = QStringLiteral("POLYGON ((20 20, 30 20, 30 30, 20 30, 20 20))");
const QString touching = QStringLiteral("POLYGON ((10 0, 20 0, 20 10, 10 10, 10 0))");

} // namespace

TEST(NativeAnalysisBackend, CapabilityIsTheNativeRow)
{
    const auto capability = NativeAnalysisBackend().capability();
    EXPECT_EQ(capability.backend, AnalysisBackend::Native);
    EXPECT_TRUE(capability.available);
    EXPECT_EQ(capability.operations.size(), 8);
    EXPECT_EQ(capability.inputKinds, QList<AnalysisInputKind>{AnalysisInputKind::MemoryVector});
    EXPECT_FALSE(capability.supportsRemote);
}

TEST(NativeAnalysisBackend, Failures)
{
    const struct Case {
        const char* name;
        AnalysisRequest request;
        const char* message;
    } cases[] = {
        {"missing list", request(Op::SpatialFilter, {}), "Native analysis requires a non-empty geometries WKB list."},
        {"empty list, attribute filter",
         request(Op::AttributeFilter, {}, {{QStringLiteral("geometries"), QVariantList()}}),
         "Native analysis requires a non-empty geometries WKB list."},
        {"string taken as bytes", request(Op::Buffer, {}, {{QStringLiteral("geometries"),
                                                            QVariantList{QStringLiteral("0101000000")}}}),
         "Invalid WKB byte order."},
        {"aggregate", request(Op::Aggregate, {square}), "The native backend does not implement Aggregate."},
        {"attribute filter", request(Op::AttributeFilter, {square}),
         "The native backend does not implement Attribute filter."},
        {"unknown operation", request(static_cast<Op>(42), {square}),
         "The native backend does not implement Unknown."},
        {"three-value extent", request(Op::SpatialFilter, {square}, {{QStringLiteral("extent"), QVariantList{0, 0, 1}}}),
         "SpatialFilter requires extent [xmin, ymin, xmax, ymax]."},
        {"predicate with one geometry", request(Op::SpatialPredicate, {square}),
         "SpatialPredicate requires two geometries."},
        {"unknown predicate", request(Op::SpatialPredicate, {square, touching},
                                      {{QStringLiteral("predicate"), QStringLiteral("NEAR")}}),
         "Unsupported native spatial predicate: near"},
        {"intersection with one", request(Op::Intersection, {square}), "Intersection requires two geometries."},
        {"nearest from polygon", request(Op::Nearest, {square, touching}),
         "Nearest requires a point followed by candidate geometries."},
        {"nearest without candidates", request(Op::Nearest, {QStringLiteral("POINT (1 1)")}),
         "Nearest requires a point followed by candidate geometries."},
        {"reproject without target", request(Op::Reproject, {square}, {{QStringLiteral("sourceEpsg"), 4326}}),
         "Reproject requires valid sourceEpsg and targetEpsg values."},
        {"multipoint", request(Op::Buffer, {}, {{QStringLiteral("geometries"),
                                                 QVariantList{QByteArray::fromHex("010400000000000000")}}}),
         "MULTIPOINT WKB is not supported yet."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.request), c.message) << c.name;
}

TEST(NativeAnalysisBackend, SpatialFilterOrdersTheExtentAndReportsLoopProgress)
{
    ProgressRecorder recorder;
    const auto out = run(request(Op::SpatialFilter, {square, farSquare, touching},
                                 {{QStringLiteral("extent"), QVariantList{15, 5, 5, -5}}}),
                         recorder.callback());
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 2);
    const QVariantList geometries = out.value(QStringLiteral("geometries")).toList();
    ASSERT_EQ(geometries.size(), 2);
    EXPECT_EQ(geometries[0].toByteArray(), wkb(square));
    EXPECT_EQ(geometries[1].toByteArray(), wkb(touching));
    EXPECT_EQ(recorder.percents(), (QList<int>{20, 43, 66, 90}));
    EXPECT_EQ(recorder.reports[0].message, QStringLiteral("Loaded 3 in-memory geometries."));
    EXPECT_EQ(recorder.reports[1].message, QStringLiteral("Filtering geometry 1 of 3."));
    for (const auto& report : recorder.reports) {
        EXPECT_EQ(report.stage, AnalysisProgressStage::Executing);
        EXPECT_EQ(report.backend, AnalysisBackend::Native);
    }
}

TEST(NativeAnalysisBackend, ProgressOnlyWhenPercentMoves)
{
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("POINT (%1 0)").arg(i));
    ProgressRecorder recorder;
    run(request(Op::SpatialFilter, many, {{QStringLiteral("extent"), QVariantList{0, 0, 1, 1}}}), recorder.callback());
    EXPECT_EQ(recorder.reports.size(), 71); // 20 and each of 21..90 once
    EXPECT_EQ(recorder.percents().last(), 90);
}

TEST(NativeAnalysisBackend, Predicates)
{
    const struct {
        const char* predicate;
        const char* pattern;
        bool expected;
    } cases[] = {
        {"TOUCHES", "", true},  {"intersects", "", true}, {"disjoint", "", false},
        {"equals", "", false},  {"within", "", false},    {"contains", "", false}, {"crosses", "", false},
        {"NEAR", "F***T****", true}, // the pattern wins over an unknown name
        {"touches", "T********", false},
    };
    for (const auto& c : cases) {
        const auto out = run(request(Op::SpatialPredicate, {square, touching},
                                     {{QStringLiteral("predicate"), QString::fromLatin1(c.predicate)},
                                      {QStringLiteral("pattern"), QString::fromLatin1(c.pattern)}}));
        EXPECT_EQ(out.value(QStringLiteral("matches")).toBool(), c.expected) << c.predicate << " " << c.pattern;
        EXPECT_EQ(out.value(QStringLiteral("relation")).toString(), QStringLiteral("F***T****"));
    }
    // Default predicate is intersects.
    EXPECT_FALSE(run(request(Op::SpatialPredicate, {square, farSquare})).value(QStringLiteral("matches")).toBool());
}

TEST(NativeAnalysisBackend, BufferDefaultsToDistanceZero)
{
    const auto out = run(request(Op::Buffer, {square}));
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 1);
    const auto shape = Vantrel::Core::Serialization::Wkb::GisWkbReader::read(
        out.value(QStringLiteral("geometries")).toList().value(0).toByteArray());
    const auto extent = shape->extent();
    EXPECT_DOUBLE_EQ(extent.xMin(), 0.0);
    EXPECT_DOUBLE_EQ(extent.xMax(), 10.0);
}

TEST(NativeAnalysisBackend, IntersectionOfDisjointShapesIsEmpty)
{
    const auto out = run(request(Op::Intersection, {square, farSquare}));
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 0);
    EXPECT_TRUE(out.value(QStringLiteral("geometries")).toList().isEmpty());
}

TEST(NativeAnalysisBackend, Nearest)
{
    auto out = run(request(Op::Nearest, {QStringLiteral("POINT (0 0)"), QStringLiteral("POINT (3 4)"),
                                         QStringLiteral("POINT (-4 3)")}));
    EXPECT_EQ(out.value(QStringLiteral("index")).toLongLong(), 0);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("distance")).toDouble(), 5.0);
    EXPECT_EQ(out.value(QStringLiteral("geometry")).toByteArray(), wkb(QStringLiteral("POINT (3 4)")));

    out = run(request(Op::Nearest, {QStringLiteral("POINT (5 5)"), QStringLiteral("POINT (6 5)"), square}));
    EXPECT_EQ(out.value(QStringLiteral("index")).toLongLong(), 1);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("distance")).toDouble(), 0.0);

    out = run(request(Op::Nearest, {QStringLiteral("POINT (5 15)"), QStringLiteral("LINESTRING (0 10, 10 10)"),
                                    farSquare}));
    EXPECT_EQ(out.value(QStringLiteral("index")).toLongLong(), 0);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("distance")).toDouble(), 5.0);
}

TEST(NativeAnalysisBackend, NearestWithoutFiniteCandidate)
{
    AnalysisRequest r = request(Op::Nearest, {QStringLiteral("POINT (0 0)")});
    // A point candidate with NaN coordinates has no finite distance.
    QVariantList list = r.options.value(QStringLiteral("geometries")).toList();
    list.append(QByteArray::fromHex("0101000000000000000000f87f000000000000f87f"));
    r.options.insert(QStringLiteral("geometries"), list);
    const auto out = run(r);
    EXPECT_EQ(out.value(QStringLiteral("index")).toLongLong(), -1);
    EXPECT_TRUE(std::isinf(out.value(QStringLiteral("distance")).toDouble()));
    EXPECT_TRUE(out.value(QStringLiteral("geometry")).toByteArray().isEmpty());
}

TEST(NativeAnalysisBackend, ReprojectMatchesGdaltransform)
{
    const QList<QPair<double, double>> points = {{13.4, 52.5}, {-74.0, 40.7}, {0.0, 0.0}, {151.2, -33.9}};
    QStringList wkts;
    QByteArray input;
    for (const auto& p : points) {
        wkts.append(QStringLiteral("POINT (%1 %2)").arg(p.first, 0, 'g', 17).arg(p.second, 0, 'g', 17));
        input += QByteArray::number(p.first, 'g', 17) + ' ' + QByteArray::number(p.second, 'g', 17) + '\n';
    }
    const auto out = run(request(Op::Reproject, wkts,
                                 {{QStringLiteral("sourceEpsg"), 4326}, {QStringLiteral("targetEpsg"), 3857}}));
    EXPECT_EQ(out.value(QStringLiteral("sourceEpsg")).toInt(), 4326);
    EXPECT_EQ(out.value(QStringLiteral("targetEpsg")).toInt(), 3857);
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), points.size());

    QProcess tool;
    tool.start(QStringLiteral("gdaltransform"),
               {QStringLiteral("-s_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-t_srs"),
                QStringLiteral("EPSG:3857"), QStringLiteral("-output_xy")});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write(input);
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(-1));
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                   Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), points.size());
    const QVariantList geometries = out.value(QStringLiteral("geometries")).toList();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList xy = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto point = Vantrel::Core::Serialization::Wkb::GisWkbReader::readPoint(geometries[i].toByteArray());
        EXPECT_NEAR(point.x(), xy[0].toDouble(), 1e-3) << i;
        EXPECT_NEAR(point.y(), xy[1].toDouble(), 1e-3) << i;
    }
}

TEST(NativeAnalysisBackend, ValidateWithFixInvalid)
{
    const QString bowTie = QStringLiteral("POLYGON ((0 0, 10 10, 10 0, 0 10, 0 0))");
    for (const bool fix : {false, true}) {
        const auto out = run(request(Op::Validate, {square, bowTie}, {{QStringLiteral("fixInvalid"), fix}}));
        EXPECT_EQ(out.value(QStringLiteral("valid")).toList(), (QVariantList{true, false}));
        EXPECT_FALSE(out.value(QStringLiteral("allValid")).toBool());
        const QVariantList geometries = out.value(QStringLiteral("geometries")).toList();
        ASSERT_EQ(geometries.size(), 2);
        EXPECT_EQ(geometries[0].toByteArray(), wkb(square));
        if (fix)
            EXPECT_NE(geometries[1].toByteArray(), wkb(bowTie));
        else
            EXPECT_EQ(geometries[1].toByteArray(), wkb(bowTie));
    }
}

TEST(NativeAnalysisBackend, CancellationInLoops)
{
    QStringList points;
    for (int i = 0; i < 10; ++i)
        points.append(QStringLiteral("POINT (%1 %1)").arg(i));
    const QMap<QString, QVariant> extra = {{QStringLiteral("extent"), QVariantList{0, 0, 100, 100}},
                                           {QStringLiteral("sourceEpsg"), 4326},
                                           {QStringLiteral("targetEpsg"), 3857}};
    for (const Op op : {Op::SpatialFilter, Op::Nearest, Op::Reproject, Op::Validate}) {
        OperationCancellationSource source;
        int loopReports = 0;
        try {
            run(request(op, points, extra),
                [&](const AnalysisProgress& progress) {
                    if (progress.percent > 20 && ++loopReports == 2)
                        source.cancel();
                },
                source.token());
            ADD_FAILURE() << "not cancelled: " << analysisOperationName(op).toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Native analysis was cancelled.");
        }
        EXPECT_EQ(loopReports, 2);
    }
}

TEST(NativeAnalysisBackend, CancelledUnionIsPartial)
{
    const QStringList squares = {QStringLiteral("POLYGON ((0 0, 2 0, 2 2, 0 2, 0 0))"),
                                 QStringLiteral("POLYGON ((1 0, 3 0, 3 2, 1 2, 1 0))"),
                                 QStringLiteral("POLYGON ((2 0, 9 0, 9 2, 2 2, 2 0))")};
    OperationCancellationSource source;
    source.cancel();
    const auto out = run(request(Op::Union, squares), {}, source.token());
    // Nothing was merged before the first busy callback stopped the union.
    EXPECT_EQ(out.value(QStringLiteral("rowCount")).toLongLong(), 0);
    const auto full = run(request(Op::Union, squares));
    const auto shape = Vantrel::Core::Serialization::Wkb::GisWkbReader::read(
        full.value(QStringLiteral("geometries")).toList().value(0).toByteArray());
    EXPECT_DOUBLE_EQ(shape->extent().xMax(), 9.0);
}
